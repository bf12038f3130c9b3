#include "calc/samples.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "calc/average_pressure.h"
#include "calc/grids.h"
#include "calc/intersection.h"

namespace pelorix {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sharable slot of the garnet's first variable and of the plagioclase's.
constexpr int kGarnetSlot = kXMgGt - kFirstSharable;
constexpr int kPlagioclaseSlot = kXAb - kFirstSharable;
constexpr int kGarnetVariables = 3;  // xMg, xCa, xFe
constexpr int kFirstConstantSlot = kFirstConstant - kFirstSharable;

// Cholesky factor L (lower, row-major n x n) of a positive semi-definite
// matrix: a pivot that is not positive (a constant with sd 0) leaves its
// column zero, so that L L^T is the matrix wherever it is definite.
void SemiDefiniteCholesky(std::vector<double>& a, int n) {
  for (int j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0)) {
      for (int i = j; i < n; ++i) a[i * n + j] = 0;
      continue;
    }
    const double ljj = std::sqrt(d);
    a[j * n + j] = ljj;
    for (int i = j + 1; i < n; ++i) {
      double t = a[i * n + j];
      for (int k = 0; k < j; ++k) t -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = t / ljj;
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) a[i * n + j] = 0;
  }
}

// Solves L L^T x = b in place (L from SemiDefiniteCholesky of a definite
// matrix).
void CholeskySolve(const std::vector<double>& l, int n, double* b) {
  for (int i = 0; i < n; ++i) {
    double t = b[i];
    for (int k = 0; k < i; ++k) t -= l[i * n + k] * b[k];
    b[i] = t / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double t = b[i];
    for (int k = i + 1; k < n; ++k) t -= l[k * n + i] * b[k];
    b[i] = t / l[i * n + i];
  }
}

// A symmetric 2 x 2 matrix [[a, b], [b, c]].
struct Sym2 {
  double a = 0, b = 0, c = 0;
};

bool PositiveDefinite(const Sym2& m) {
  const double det = m.a * m.c - m.b * m.b;
  return m.a > 0 && m.c > 0 && det > 0 && std::isfinite(det);
}

Sym2 Inverse(const Sym2& m) {
  const double det = m.a * m.c - m.b * m.b;
  return {m.c / det, -m.b / det, m.a / det};
}

// The shared variables of a sample: the constants first (all analyses), then
// the garnet and the plagioclase of each set of spots that two or more of the
// used analyses have in common, in order of first use. A garnet or
// plagioclase that only one analysis uses is that analysis' own.
struct SharedLayout {
  int size = kConstantCount;
  std::vector<int> used;          // indices of the used members
  std::vector<int> garnetSlot;    // per member: its garnet's first shared slot, or -1
  std::vector<int> plagSlot;      // per member: its plagioclase's shared slot, or -1
  std::vector<double> sd;         // per shared slot: the mineral's sd (constants: 0)
  std::vector<int> sdOwner;       // per shared slot: the member whose mineral it is
  std::vector<int> variable;      // per shared slot: its VarVector slot
};

SharedLayout BuildLayout(const std::vector<SampleMember>& members) {
  SharedLayout s;
  const int count = static_cast<int>(members.size());
  // The numbers of garnets and plagioclases, compacted to 0 .. distinct - 1.
  std::vector<int> garnetOf(count), plagOf(count);
  int largest = -1;
  for (const SampleMember& m : members) largest = std::max({largest, m.garnet, m.plagioclase});
  bool small = largest < 4 * count + 16;
  for (const SampleMember& m : members) small = small && m.garnet >= 0 && m.plagioclase >= 0;
  if (small) {
    // The caller's numbers, as they come (0, 1, ... per sample): a table.
    std::vector<int> garnets(largest + 1, -1), plags(largest + 1, -1);
    int nextGarnet = 0, nextPlag = 0;
    for (int i = 0; i < count; ++i) {
      int& g = garnets[members[i].garnet];
      if (g < 0) g = nextGarnet++;
      garnetOf[i] = g;
      int& p = plags[members[i].plagioclase];
      if (p < 0) p = nextPlag++;
      plagOf[i] = p;
    }
  } else {
    std::map<int, int> garnets, plags;
    for (int i = 0; i < count; ++i) {
      garnetOf[i] = garnets.try_emplace(members[i].garnet, static_cast<int>(garnets.size()))
                        .first->second;
      plagOf[i] = plags.try_emplace(members[i].plagioclase, static_cast<int>(plags.size()))
                      .first->second;
    }
  }
  std::vector<int> garnetUsers(count, 0), plagUsers(count, 0);
  for (int i = 0; i < count; ++i) {
    if (members[i].exclusion != SampleExclusion::kNone) continue;
    s.used.push_back(i);
    ++garnetUsers[garnetOf[i]];
    ++plagUsers[plagOf[i]];
  }
  s.sd.assign(kConstantCount, 0);
  s.sdOwner.assign(kConstantCount, -1);
  for (int k = 0; k < kConstantCount; ++k) s.variable.push_back(kFirstConstant + k);
  s.garnetSlot.assign(count, -1);
  s.plagSlot.assign(count, -1);
  std::vector<int> garnetSlots(count, -1), plagSlots(count, -1);
  for (const int i : s.used) {
    const SampleMember& m = members[i];
    if (garnetUsers[garnetOf[i]] > 1) {
      int& slot = garnetSlots[garnetOf[i]];
      if (slot < 0) {
        slot = s.size;
        for (int k = 0; k < kGarnetVariables; ++k) {
          s.sd.push_back(std::sqrt(m.mineralVar[kGarnetSlot + k]));
          s.sdOwner.push_back(i);
          s.variable.push_back(kXMgGt + k);
        }
        s.size += kGarnetVariables;
      }
      s.garnetSlot[i] = slot;
    }
    if (plagUsers[plagOf[i]] > 1) {
      int& slot = plagSlots[plagOf[i]];
      if (slot < 0) {
        slot = s.size;
        s.sd.push_back(std::sqrt(m.mineralVar[kPlagioclaseSlot]));
        s.sdOwner.push_back(i);
        s.variable.push_back(kXAb);
        ++s.size;
      }
      s.plagSlot[i] = slot;
    }
  }
  return s;
}

// One column of B_i = U_i L: the shared slot and its (T, P) entries.
struct SharedColumn {
  int slot;
  double t, p;
};
// The columns of one B_i: at most the constants, three garnet variables and
// the plagioclase's.
struct SharedColumns {
  std::array<SharedColumn, kSampleSharable> items;
  int count = 0;
  void clear() { count = 0; }
  void push_back(const SharedColumn& c) { items[count++] = c; }
  std::size_t size() const { return static_cast<std::size_t>(count); }
  const SharedColumn& operator[](std::size_t k) const { return items[k]; }
  const SharedColumn* begin() const { return items.data(); }
  const SharedColumn* end() const { return items.data() + count; }
};

// The columns of B_i (at most the constants, three garnet and one
// plagioclase variables) and D_i, the covariance of the analysis' own
// variables (its oxides, and the minerals it shares with no other analysis).
void MemberParts(const SampleMember& m, int garnetSlot, int plagSlot,
                 const std::vector<double>& constantsL, SharedColumns& columns,
                 Sym2& own) {
  columns.clear();
  own = {m.own[0], m.own[1], m.own[2]};
  // The constants: U_c L_c, L_c the factor of their covariance.
  for (int j = 0; j < kConstantCount; ++j) {
    double t = 0, p = 0;
    for (int k = j; k < kConstantCount; ++k) {
      const double l = constantsL[k * kConstantCount + j];
      t += m.sens[0][kFirstConstantSlot + k] * l;
      p += m.sens[1][kFirstConstantSlot + k] * l;
    }
    columns.push_back({j, t, p});
  }
  auto mineral = [&](int slot, int shared) {
    const double t = m.sens[0][slot], p = m.sens[1][slot], var = m.mineralVar[slot];
    if (shared >= 0) {
      const double sd = std::sqrt(var);
      columns.push_back({shared, t * sd, p * sd});
    } else {
      own.a += t * var * t;
      own.b += t * var * p;
      own.c += p * var * p;
    }
  };
  for (int k = 0; k < kGarnetVariables; ++k) {
    mineral(kGarnetSlot + k, garnetSlot >= 0 ? garnetSlot + k : -1);
  }
  mineral(kPlagioclaseSlot, plagSlot);
}

std::vector<double> ConstantsFactor(const ConstantCovariance& constants) {
  std::vector<double> l(kConstantCount * kConstantCount);
  for (int i = 0; i < kConstantCount; ++i) {
    for (int j = 0; j < kConstantCount; ++j) l[i * kConstantCount + j] = constants[i][j];
  }
  SemiDefiniteCholesky(l, kConstantCount);
  return l;
}

// FitLimit95 solves for its percentile by bisection: remembered per degrees
// of freedom, once per thread.
double CachedFitLimit(int dof) {
  constexpr int kRemembered = 256;
  thread_local std::array<double, kRemembered> limits{};
  if (dof >= kRemembered) return FitLimit95(dof);
  double& limit = limits[dof];
  if (limit == 0) limit = FitLimit95(dof);
  return limit;
}

}  // namespace

SampleMember MakeSampleMember(const AnalysisResult& r) {
  SampleMember m;
  const Intersection& x = r.intersection;
  m.t = x.CrossT;
  m.p = x.CrossP;
  for (int k = 0; k < kMineralCount; ++k) {
    m.mineralVar[k] = r.inputCov(kXMgGt + k, kXMgGt + k);
  }
  if (r.Warned()) {
    m.exclusion = SampleExclusion::kWarned;
    return m;
  }
  if (!std::isfinite(m.t) || !std::isfinite(m.p)) {
    m.exclusion = SampleExclusion::kNotFinite;
    return m;
  }
  // The grid the equilibria are evaluated on: beyond it the lines are
  // extrapolated.
  if (m.t < TGridCelsius(1) || m.t > TGridCelsius(kGridPoints) || m.p < PGrid(1) ||
      m.p > PGrid(kGridPoints)) {
    m.exclusion = SampleExclusion::kExtrapolated;
    return m;
  }

  // A: the thermometer line moves with the thermometer at 5 kbar (K, the
  // same shift in °C), the average line with the average's weights at
  // 600 °C, w = V^-1 1 / 1^T V^-1 1 from the barometers' block of the
  // outputs' covariance, as calc/intersection.cpp takes them.
  Matrix20 inverse;
  bool singular = false;
  InvertMatrix(r.outputCov, inverse, kBarometerCount, kBarometerCount, kBarometerCount,
               singular);
  double s2 = 0;
  std::array<double, kBarometerCount> w{};
  for (int i = 1; i <= kBarometerCount; ++i) {
    for (int j = 1; j <= kBarometerCount; ++j) {
      w[i - 1] += inverse(i, j);
      s2 += inverse(i, j);
    }
  }
  // G: shifts dT of the thermometer line and dP of the average line move the
  // intersection by dT* = (dP + b dT) / (b - d), dP* = d dT* + dP.
  const double b = x.ThermoSlope, d = x.AvPSlope;
  const double g11 = b / (b - d), g12 = 1 / (b - d);
  const double g21 = d * g11, g22 = d * g12 + 1;
  Vector20 hT, hP;  // H = G A J, per variable
  for (int v = 1; v <= kVariableCount; ++v) {
    const double dT = r.jacobian(kOutThermometer, v);
    double dP = 0;
    for (int k = 1; k <= kBarometerCount; ++k) dP += w[k - 1] / s2 * r.jacobian(k, v);
    if (singular) dP = kNaN;
    hT[v] = g11 * dT + g12 * dP;
    hP[v] = g21 * dT + g22 * dP;
  }
  for (int k = 0; k < kSampleSharable; ++k) {
    m.sens[0][k] = hT[kFirstSharable + k];
    m.sens[1][k] = hP[kFirstSharable + k];
  }
  // The oxides' part H_o V_oo H_o^T.
  double tt = 0, tp = 0, pp = 0;
  for (int u = 1; u <= kOxideCount; ++u) {
    for (int v = 1; v <= kOxideCount; ++v) {
      const double c = r.inputCov(u, v);
      if (c == 0) continue;
      tt += hT[u] * c * hT[v];
      tp += hT[u] * c * hP[v];
      pp += hP[u] * c * hP[v];
    }
  }
  m.own = {tt, tp, pp};
  bool finite = PositiveDefinite({tt, tp, pp});
  for (int k = 0; k < kSampleSharable; ++k) {
    finite = finite && std::isfinite(m.sens[0][k]) && std::isfinite(m.sens[1][k]);
  }
  if (!finite) m.exclusion = SampleExclusion::kNotFinite;
  return m;
}

ConstantCovariance ConstantsOf(const AnalysisResult& r) {
  ConstantCovariance c{};
  for (int i = 0; i < kConstantCount; ++i) {
    for (int j = 0; j < kConstantCount; ++j) {
      c[i][j] = r.inputCov(kFirstConstant + i, kFirstConstant + j);
    }
  }
  return c;
}

SampleDrawPlan MakeSampleDrawPlan(const AnalysisResult& r) {
  SampleDrawPlan plan;
  plan.centre = r.variables;
  plan.sd = r.inputSd;
  plan.active = r.inputActive;
  plan.weights = BaseAverageWeights(r);
  plan.ferric = r.ferric;
  return plan;
}

SampleResult CombineSample(const std::vector<SampleMember>& members,
                           const ConstantCovariance& constants) {
  SampleResult s;
  const SharedLayout layout = BuildLayout(members);
  const int n = static_cast<int>(layout.used.size());
  s.analyses = n;
  s.leftOut = static_cast<int>(members.size()) - n;
  if (n == 0) {
    s.t = s.p = s.sdT = s.sdP = s.sdTUnscaled = s.sdPUnscaled = s.corr = kNaN;
    s.fit = s.fitLimit = s.sharedSdT = s.sharedSdP = s.noCalSdT = s.noCalSdP = kNaN;
    s.tMin = s.tMax = s.pMin = s.pMax = kNaN;
    s.cov = {kNaN, kNaN, kNaN};
    return s;
  }
  const int m = layout.size;
  const std::vector<double> constantsL = ConstantsFactor(constants);

  // The parts of each used analysis: B_i's columns and D_i^-1.
  std::vector<SharedColumns> columns(n);
  std::vector<Sym2> own(n), ownInverse(n);
  for (int k = 0; k < n; ++k) {
    const int i = layout.used[k];
    MemberParts(members[i], layout.garnetSlot[i], layout.plagSlot[i], constantsL, columns[k],
                own[k]);
    ownInverse[k] = Inverse(own[k]);
  }

  // Woodbury: Sigma^-1 = D^-1 - D^-1 B M^-1 B^T D^-1, M = I + B^T D^-1 B.
  // P = X^T D^-1 X, Q = X^T D^-1 B (2 x m), and with r_i = y_i - y_1 (the
  // intersections about the first, so that equal analyses give their value
  // exactly): a = X^T D^-1 r, c = B^T D^-1 r.
  const double tRef = members[layout.used[0]].t, pRef = members[layout.used[0]].p;
  Sym2 P;
  std::vector<double> Q(2 * m, 0.0), M(m * m, 0.0), c(m, 0.0);
  double aT = 0, aP = 0;
  for (int k = 0; k < m; ++k) M[k * m + k] = 1;
  std::array<std::array<double, 2>, kSampleSharable> v;  // D^-1 b per column
  for (int k = 0; k < n; ++k) {
    const SampleMember& mem = members[layout.used[k]];
    const Sym2& di = ownInverse[k];
    P.a += di.a;
    P.b += di.b;
    P.c += di.c;
    const double rt = mem.t - tRef, rp = mem.p - pRef;
    const double dt = di.a * rt + di.b * rp, dp = di.b * rt + di.c * rp;
    aT += dt;
    aP += dp;
    for (std::size_t x = 0; x < columns[k].size(); ++x) {
      const SharedColumn& e = columns[k][x];
      v[x] = {di.a * e.t + di.b * e.p, di.b * e.t + di.c * e.p};
    }
    for (std::size_t x = 0; x < columns[k].size(); ++x) {
      const SharedColumn& e = columns[k][x];
      Q[e.slot] += v[x][0];
      Q[m + e.slot] += v[x][1];
      c[e.slot] += e.t * dt + e.p * dp;
      for (std::size_t y = 0; y < columns[k].size(); ++y) {
        const SharedColumn& f = columns[k][y];
        M[e.slot * m + f.slot] += e.t * v[y][0] + e.p * v[y][1];
      }
    }
  }
  std::vector<double> Mf = M;
  SemiDefiniteCholesky(Mf, m);  // M is I plus a semi-definite matrix: definite
  // X = M^-1 Q^T (m x 2), then F = X^T Sigma^-1 X = P - Q X and C = F^-1.
  std::vector<double> XT(Q.begin(), Q.begin() + m), XP(Q.begin() + m, Q.end());
  CholeskySolve(Mf, m, XT.data());
  CholeskySolve(Mf, m, XP.data());
  Sym2 F = P;
  for (int k = 0; k < m; ++k) {
    F.a -= Q[k] * XT[k];
    F.b -= Q[k] * XP[k];
    F.c -= Q[m + k] * XP[k];
  }
  const Sym2 C = Inverse(F);
  // theta = y_1 + C (a - Q M^-1 c).
  std::vector<double> z = c;
  CholeskySolve(Mf, m, z.data());
  double gT = aT, gP = aP;
  for (int k = 0; k < m; ++k) {
    gT -= Q[k] * z[k];
    gP -= Q[m + k] * z[k];
  }
  const double deltaT = C.a * gT + C.b * gP, deltaP = C.b * gT + C.c * gP;
  s.t = tRef + deltaT;
  s.p = pRef + deltaP;

  // chi2 = e^T Sigma^-1 e over the residuals e_i = y_i - theta, and the
  // weights W_i = C (D_i^-1 - Q M^-1 B_i^T D_i^-1), whose sum is the identity.
  double chi2 = 0;
  std::vector<double> h(m, 0.0);
  Sym2 ownPart;
  std::vector<double> ZT(m, 0.0), ZP(m, 0.0);  // Z = sum W_i B_i
  s.weights.resize(n);
  s.tMin = s.tMax = tRef;
  s.pMin = s.pMax = pRef;
  for (int k = 0; k < n; ++k) {
    const SampleMember& mem = members[layout.used[k]];
    const Sym2& di = ownInverse[k];
    s.tMin = std::min(s.tMin, mem.t);
    s.tMax = std::max(s.tMax, mem.t);
    s.pMin = std::min(s.pMin, mem.p);
    s.pMax = std::max(s.pMax, mem.p);
    const double et = (mem.t - tRef) - deltaT, ep = (mem.p - pRef) - deltaP;
    const double dt = di.a * et + di.b * ep, dp = di.b * et + di.c * ep;
    chi2 += et * dt + ep * dp;
    // R = D^-1 - Q M^-1 B^T D^-1; (Q M^-1)^T = X.
    double r11 = di.a, r12 = di.b, r21 = di.b, r22 = di.c;
    for (const SharedColumn& e : columns[k]) {
      h[e.slot] += e.t * dt + e.p * dp;
      const double vt = di.a * e.t + di.b * e.p, vp = di.b * e.t + di.c * e.p;
      r11 -= XT[e.slot] * vt;
      r12 -= XT[e.slot] * vp;
      r21 -= XP[e.slot] * vt;
      r22 -= XP[e.slot] * vp;
    }
    std::array<double, 4>& W = s.weights[k];
    W[0] = C.a * r11 + C.b * r21;
    W[1] = C.a * r12 + C.b * r22;
    W[2] = C.b * r11 + C.c * r21;
    W[3] = C.b * r12 + C.c * r22;
    for (const SharedColumn& e : columns[k]) {
      ZT[e.slot] += W[0] * e.t + W[1] * e.p;
      ZP[e.slot] += W[2] * e.t + W[3] * e.p;
    }
    // W D W^T
    const Sym2& D = own[k];
    const double a1 = W[0] * D.a + W[1] * D.b, a2 = W[0] * D.b + W[1] * D.c;
    const double b1 = W[2] * D.a + W[3] * D.b, b2 = W[2] * D.b + W[3] * D.c;
    ownPart.a += a1 * W[0] + a2 * W[1];
    ownPart.b += a1 * W[2] + a2 * W[3];
    ownPart.c += b1 * W[2] + b2 * W[3];
  }
  std::vector<double> hs = h;
  CholeskySolve(Mf, m, hs.data());
  for (int k = 0; k < m; ++k) chi2 -= h[k] * hs[k];

  // Z S Z^T (B holds L, so Z Z^T), in the constants' part and the shared
  // minerals' part.
  Sym2 constantsPart, minerals;
  for (int k = 0; k < m; ++k) {
    Sym2& part = k < kConstantCount ? constantsPart : minerals;
    part.a += ZT[k] * ZT[k];
    part.b += ZT[k] * ZP[k];
    part.c += ZP[k] * ZP[k];
  }
  const Sym2 shared{constantsPart.a + minerals.a, constantsPart.b + minerals.b,
                    constantsPart.c + minerals.c};

  s.cov = {C.a, C.b, C.c};
  s.sdTUnscaled = std::sqrt(C.a);
  s.sdPUnscaled = std::sqrt(C.c);
  s.corr = C.b / (s.sdTUnscaled * s.sdPUnscaled);
  if (n > 1) {
    const int dof = 2 * n - 2;
    const double q = chi2 / dof;
    s.fit = q < 0 ? 0 : std::sqrt(q);  // a chi2 below 0 is rounding of a perfect fit
    s.fitLimit = CachedFitLimit(dof);
  } else {
    s.fit = s.fitLimit = kNaN;
  }
  const double scale = s.fit > 1 ? s.fit : 1;
  s.sdT = s.sdTUnscaled * scale;
  s.sdP = s.sdPUnscaled * scale;
  s.sharedSdT = std::sqrt(shared.a);
  s.sharedSdP = std::sqrt(shared.c);
  // Without the constants: the own and the minerals' parts with the same
  // weights, scaled as the sd is.
  s.noCalSdT = std::sqrt(ownPart.a + minerals.a) * scale;
  s.noCalSdP = std::sqrt(ownPart.c + minerals.c) * scale;
  return s;
}

namespace {

// What every draw of a sample shares: the shared layout, the factor of the
// active constants' covariance, and which variables of each used analysis
// are its own and which shared.
struct SamplePlan {
  SharedLayout layout;
  std::vector<double> constantsL;    // over activeConstants
  std::vector<int> activeConstants;  // constant slots drawn
  std::vector<std::vector<int>> ownVariables;  // per used analysis: VarVector slots drawn
  std::vector<std::vector<int>> sharedOf;      // per used analysis: per VarVector slot, -1 or its shared slot
};

}  // namespace

SampleMonteCarloResult RunSampleMonteCarlo(const std::vector<SampleMember>& members,
                                           const std::vector<SampleDrawPlan>& plans,
                                           const ConstantCovariance& constants,
                                           const SampleResult& linear,
                                           const MonteCarloOptions& options,
                                           std::uint64_t samplePosition) {
  SampleMonteCarloResult r;
  const long count = options.samples > 0 ? options.samples : 0;
  r.samples = count;
  SamplePlan plan;
  plan.layout = BuildLayout(members);
  const SharedLayout& layout = plan.layout;
  const int n = static_cast<int>(layout.used.size());
  if (n == 0 || count == 0) {
    r.t = r.p = MonteCarloStats{0, kNaN, kNaN, kNaN, kNaN, kNaN};
    r.nonfinite = count;
    r.linearOk = false;
    return r;
  }
  // The constants' factor over the active ones only: an inactive constant
  // stays at its value, as in the Monte Carlo of one analysis.
  const SampleDrawPlan& first = plans[layout.used[0]];
  for (int k = 0; k < kConstantCount; ++k) {
    if (first.active[kFirstConstant + k]) plan.activeConstants.push_back(k);
  }
  const int activeCount = static_cast<int>(plan.activeConstants.size());
  plan.constantsL.assign(activeCount * activeCount, 0.0);
  for (int i = 0; i < activeCount; ++i) {
    for (int j = 0; j < activeCount; ++j) {
      plan.constantsL[i * activeCount + j] =
          constants[plan.activeConstants[i]][plan.activeConstants[j]];
    }
  }
  SemiDefiniteCholesky(plan.constantsL, activeCount);
  plan.ownVariables.resize(n);
  plan.sharedOf.assign(n, std::vector<int>(kVariableCount + 1, -1));
  for (int k = 0; k < n; ++k) {
    const int i = layout.used[k];
    const SampleDrawPlan& p = plans[i];
    std::vector<int>& shared = plan.sharedOf[k];
    if (layout.garnetSlot[i] >= 0) {
      for (int g = 0; g < kGarnetVariables; ++g) shared[kXMgGt + g] = layout.garnetSlot[i] + g;
    }
    if (layout.plagSlot[i] >= 0) shared[kXAb] = layout.plagSlot[i];
    for (int v = 1; v < kFirstConstant; ++v) {
      if (p.active[v] && shared[v] < 0) plan.ownVariables[k].push_back(v);
    }
  }

  std::vector<double> tValues(static_cast<std::size_t>(count)),
      pValues(static_cast<std::size_t>(count));
  const long blocks = (count + kMonteCarloBlock - 1) / kMonteCarloBlock;
  ForEachBlock(blocks, options, [&](long block, EvaluationResults& scratch) {
    NormalSampler normal(StreamSeed(options.seed, kSampleStreams + samplePosition,
                                    static_cast<std::uint64_t>(block)));
    const long start = block * kMonteCarloBlock;
    const long end = std::min<long>(count, start + kMonteCarloBlock);
    std::vector<double> sharedDev(layout.size, 0.0);
    const int activeCount = static_cast<int>(plan.activeConstants.size());
    double z[kConstantCount];
    for (long d = start; d < end; ++d) {
      // The shared variables once for the draw: the active constants with
      // their correlations, then each shared mineral.
      for (int a = 0; a < activeCount; ++a) z[a] = normal.Next();
      for (int a = 0; a < activeCount; ++a) {
        double dev = 0;
        for (int b = 0; b <= a; ++b) dev += plan.constantsL[a * activeCount + b] * z[b];
        sharedDev[plan.activeConstants[a]] = dev;
      }
      for (int slot = kConstantCount; slot < layout.size; ++slot) {
        const int owner = layout.sdOwner[slot];
        sharedDev[slot] =
            plans[owner].active[layout.variable[slot]] ? layout.sd[slot] * normal.Next() : 0;
      }
      // Each analysis with its own variables, combined with the linear
      // weights about the linear result.
      double t = linear.t, p = linear.p;
      for (int k = 0; k < n; ++k) {
        const int i = layout.used[k];
        const SampleDrawPlan& dp = plans[i];
        Vector20 x = dp.centre;
        for (const int v : plan.ownVariables[k]) x[v] = dp.centre[v] + dp.sd[v] * normal.Next();
        for (int v = kXMgGt; v <= kXAb; ++v) {
          const int slot = plan.sharedOf[k][v];
          if (slot >= 0) x[v] = dp.centre[v] + sharedDev[slot];
        }
        for (int c = 0; c < kConstantCount; ++c) {
          if (dp.active[kFirstConstant + c]) {
            x[kFirstConstant + c] = dp.centre[kFirstConstant + c] + sharedDev[c];
          }
        }
        Vector20 avP;
        Intersection cross;
        EvaluateDrawn(x, dp.weights, dp.ferric, scratch, avP, cross);
        const double et = cross.CrossT - members[i].t, ep = cross.CrossP - members[i].p;
        const std::array<double, 4>& W = linear.weights[k];
        t += W[0] * et + W[1] * ep;
        p += W[2] * et + W[3] * ep;
      }
      tValues[d] = t;
      pValues[d] = p;
    }
  });

  std::vector<double> work;
  work.reserve(static_cast<std::size_t>(count));
  r.t = SampleStatistics(tValues.data(), count, work);
  r.p = SampleStatistics(pValues.data(), count, work);
  for (long d = 0; d < count; ++d) {
    if (!std::isfinite(tValues[d]) || !std::isfinite(pValues[d])) ++r.nonfinite;
  }
  r.linearOk = LinearSdAgrees(r.t.sd, linear.sdTUnscaled) &&
               LinearSdAgrees(r.p.sd, linear.sdPUnscaled) && IntervalSymmetric(r.t) &&
               IntervalSymmetric(r.p) &&
               static_cast<double>(r.nonfinite) <=
                   kLinearNonfiniteLimit * static_cast<double>(count);
  return r;
}

}  // namespace pelorix
