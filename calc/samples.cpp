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
  // The only covariance among an analysis' own variables: FeO against Fe2O3
  // when the iron is split (Calibration::FerricShare).
  const double ironCov = r.inputCov(Fe2O3, FeO);
  if (ironCov != 0 && r.inputActive[Fe2O3] && r.inputActive[FeO] && r.inputSd[Fe2O3] > 0) {
    plan.ironSplit = true;
    plan.ironL21 = ironCov / r.inputSd[Fe2O3];
    plan.ironL22 = std::sqrt(std::max(0.0, r.inputCov(FeO, FeO) - plan.ironL21 * plan.ironL21));
  }
  return plan;
}

namespace {

// The generalised least-squares solution over the analytical covariance
// (each analysis' own part inflated by a factor, and the shared minerals').
// The constants do not weigh: they are shared by every analysis with
// sensitivities that differ a little between them, and a fully shared error
// with differing sensitivities pulls a least-squares combination outside its
// analyses (by 15 °C below 72 analyses of one sample). Their part of the
// covariance is propagated through the weights.
//
// Woodbury: Sigma^-1 = D^-1 - D^-1 B M^-1 B^T D^-1, M = I + B^T D^-1 B. With
// the intersections about the first, r_i = y_i - y_1 (so that equal analyses
// give their value exactly), the sums below are taken once with D as
// propagated; inflating D by lambda divides each by lambda.
// The constants do not weigh, so their block of M is the identity and their
// entries of Q and c are zero: the sums hold only the weighing slots (the
// shared minerals', slot - kFirstWeighing), which gives the same numbers
// without factoring that identity at every step of the inflation search.
struct Sums {
  Sym2 P;                 // X^T D^-1 X
  std::vector<double> Q;  // X^T D^-1 B (2 x m, m the weighing slots)
  std::vector<double> N;  // B^T D^-1 B (m x m)
  std::vector<double> c;  // B^T D^-1 r
  double aT = 0, aP = 0;  // X^T D^-1 r
  double rr = 0;          // r^T D^-1 r
};

// The constants' columns come first in each analysis' columns, and their
// slots first in the layout.
constexpr std::size_t kFirstWeighing = kConstantCount;

int WeighingSlots(const SharedLayout& layout) { return layout.size - kConstantCount; }

Sums Accumulate(const std::vector<SampleMember>& members, const SharedLayout& layout,
                const std::vector<SharedColumns>& columns, const std::vector<Sym2>& ownInverse) {
  Sums s;
  const int n = static_cast<int>(layout.used.size());
  const int m = WeighingSlots(layout);
  s.Q.assign(2 * m, 0.0);
  s.N.assign(m * m, 0.0);
  s.c.assign(m, 0.0);
  const double tRef = members[layout.used[0]].t, pRef = members[layout.used[0]].p;
  std::array<std::array<double, 2>, kSampleSharable> v;  // D^-1 b per column
  for (int k = 0; k < n; ++k) {
    const SampleMember& mem = members[layout.used[k]];
    const Sym2& di = ownInverse[k];
    s.P.a += di.a;
    s.P.b += di.b;
    s.P.c += di.c;
    const double rt = mem.t - tRef, rp = mem.p - pRef;
    const double dt = di.a * rt + di.b * rp, dp = di.b * rt + di.c * rp;
    s.aT += dt;
    s.aP += dp;
    s.rr += rt * dt + rp * dp;
    for (std::size_t x = kFirstWeighing; x < columns[k].size(); ++x) {
      const SharedColumn& e = columns[k][x];
      v[x] = {di.a * e.t + di.b * e.p, di.b * e.t + di.c * e.p};
    }
    for (std::size_t x = kFirstWeighing; x < columns[k].size(); ++x) {
      const SharedColumn& e = columns[k][x];
      const int ex = e.slot - static_cast<int>(kFirstWeighing);
      s.Q[ex] += v[x][0];
      s.Q[m + ex] += v[x][1];
      s.c[ex] += e.t * dt + e.p * dp;
      for (std::size_t y = kFirstWeighing; y < columns[k].size(); ++y) {
        const SharedColumn& f = columns[k][y];
        s.N[ex * m + f.slot - static_cast<int>(kFirstWeighing)] += e.t * v[y][0] + e.p * v[y][1];
      }
    }
  }
  return s;
}

// The solution's centre with D inflated by lambda: theta - y_1, C and what
// the weights need.
struct Centre {
  std::vector<double> Mf;      // the Cholesky factor of M
  std::vector<double> XT, XP;  // X = M^-1 Q^T (m x 2), as propagated (not divided)
  Sym2 C;                      // (X^T Sigma^-1 X)^-1
  double deltaT = 0, deltaP = 0;
};

Centre CentreAt(const Sums& s, int m, double lambda) {
  Centre z;
  // M = I + N / lambda; Q / lambda, so X = M^-1 Q^T / lambda.
  z.Mf.resize(m * m);
  for (int k = 0; k < m * m; ++k) z.Mf[k] = s.N[k] / lambda;
  for (int k = 0; k < m; ++k) z.Mf[k * m + k] += 1;
  SemiDefiniteCholesky(z.Mf, m);  // M is I plus a semi-definite matrix: definite
  z.XT.assign(s.Q.begin(), s.Q.begin() + m);
  z.XP.assign(s.Q.begin() + m, s.Q.end());
  CholeskySolve(z.Mf, m, z.XT.data());
  CholeskySolve(z.Mf, m, z.XP.data());
  // F = X^T Sigma^-1 X = (P - Q M^-1 Q^T / lambda) / lambda, C = F^-1.
  Sym2 F = s.P;
  for (int k = 0; k < m; ++k) {
    F.a -= s.Q[k] * z.XT[k] / lambda;
    F.b -= s.Q[k] * z.XP[k] / lambda;
    F.c -= s.Q[m + k] * z.XP[k] / lambda;
  }
  F = {F.a / lambda, F.b / lambda, F.c / lambda};
  z.C = Inverse(F);
  // theta - y_1 = C (a - Q M^-1 c / lambda) / lambda.
  std::vector<double> w = s.c;
  CholeskySolve(z.Mf, m, w.data());
  double gT = s.aT, gP = s.aP;
  for (int k = 0; k < m; ++k) {
    gT -= s.Q[k] * w[k] / lambda;
    gP -= s.Q[m + k] * w[k] / lambda;
  }
  gT /= lambda;
  gP /= lambda;
  z.deltaT = z.C.a * gT + z.C.b * gP;
  z.deltaP = z.C.b * gT + z.C.c * gP;
  return z;
}

// chi2 = e^T Sigma^-1 e, e = r - X delta, from the sums alone:
// (e^T D^-1 e - h^T M^-1 h / lambda) / lambda with h = B^T D^-1 e = c - Q^T delta.
double ChiSquareAt(const Sums& s, int m, double lambda) {
  const Centre z = CentreAt(s, m, lambda);
  const double dT = z.deltaT, dP = z.deltaP;
  const double ee = s.rr - 2 * (dT * s.aT + dP * s.aP) +
                    (dT * (s.P.a * dT + s.P.b * dP) + dP * (s.P.b * dT + s.P.c * dP));
  std::vector<double> h(m), hs(m);
  for (int k = 0; k < m; ++k) h[k] = s.c[k] - s.Q[k] * dT - s.Q[m + k] * dP;
  hs = h;
  CholeskySolve(z.Mf, m, hs.data());
  double hMh = 0;
  for (int k = 0; k < m; ++k) hMh += h[k] * hs[k];
  return (ee - hMh / lambda) / lambda;
}

struct Solution {
  double deltaT = 0, deltaP = 0;  // theta - y_1
  Sym2 C;                         // (X^T Sigma^-1 X)^-1 with the inflated own parts
  std::vector<std::array<double, 4>> weights;
  Sym2 ownPart;                   // W D W^T with D as propagated
  Sym2 constantsPart, minerals;   // Z S Z^T split into the constants and the minerals
};

Solution Solve(const SharedLayout& layout, const std::vector<SharedColumns>& columns, const std::vector<Sym2>& own,
               const std::vector<Sym2>& ownInverse, const Sums& sums, double lambda) {
  Solution s;
  const int n = static_cast<int>(layout.used.size());
  const Centre z = CentreAt(sums, WeighingSlots(layout), lambda);
  s.C = z.C;
  s.deltaT = z.deltaT;
  s.deltaP = z.deltaP;
  const Sym2& C = s.C;

  // The weights W_i = C (D_i^-1 - Q M^-1 B_i^T D_i^-1) / lambda (D_i^-1 and Q
  // as propagated), whose sum is the identity.
  const int m = layout.size;
  std::vector<double> ZT(m, 0.0), ZP(m, 0.0);  // Z = sum W_i B_i, over every shared slot
  s.weights.resize(n);
  for (int k = 0; k < n; ++k) {
    const Sym2& di = ownInverse[k];
    double r11 = di.a, r12 = di.b, r21 = di.b, r22 = di.c;
    for (std::size_t x = kFirstWeighing; x < columns[k].size(); ++x) {
      const SharedColumn& e = columns[k][x];
      const double vt = di.a * e.t + di.b * e.p, vp = di.b * e.t + di.c * e.p;
      const int ex = e.slot - static_cast<int>(kFirstWeighing);
      r11 -= z.XT[ex] * vt / lambda;
      r12 -= z.XT[ex] * vp / lambda;
      r21 -= z.XP[ex] * vt / lambda;
      r22 -= z.XP[ex] * vp / lambda;
    }
    std::array<double, 4>& W = s.weights[k];
    W[0] = (C.a * r11 + C.b * r21) / lambda;
    W[1] = (C.a * r12 + C.b * r22) / lambda;
    W[2] = (C.b * r11 + C.c * r21) / lambda;
    W[3] = (C.b * r12 + C.c * r22) / lambda;
    for (const SharedColumn& e : columns[k]) {
      ZT[e.slot] += W[0] * e.t + W[1] * e.p;
      ZP[e.slot] += W[2] * e.t + W[3] * e.p;
    }
    // W D W^T, with D as propagated
    const Sym2& D = own[k];
    const double a1 = W[0] * D.a + W[1] * D.b, a2 = W[0] * D.b + W[1] * D.c;
    const double b1 = W[2] * D.a + W[3] * D.b, b2 = W[2] * D.b + W[3] * D.c;
    s.ownPart.a += a1 * W[0] + a2 * W[1];
    s.ownPart.b += a1 * W[2] + a2 * W[3];
    s.ownPart.c += b1 * W[2] + b2 * W[3];
  }
  // Z S Z^T (B holds L, so Z Z^T), in the constants' part and the shared
  // minerals' part.
  for (int k = 0; k < m; ++k) {
    Sym2& part = k < kConstantCount ? s.constantsPart : s.minerals;
    part.a += ZT[k] * ZT[k];
    part.b += ZT[k] * ZP[k];
    part.c += ZP[k] * ZP[k];
  }
  return s;
}

// The root u* of g(u) = ln(chi2(e^u) / dof), the own covariances inflated by
// e^u, given g(0) = g0 > 0. chi2 falls with the inflation, but never faster
// than 1/inflation (the shared part does not grow), so g's slope lies in
// [-1, 0]: steps of g(u) and growing multiples of it bracket the root from
// below (the first is exact when nothing is shared), and the Illinois form
// of regula falsi closes the bracket in a few evaluations.
template <class G>
double InflationRoot(G g, double g0) {
  double lo = 0, glo = g0;
  double hi = g0, ghi = g(hi);
  for (double stretch = 2; ghi > 0 && stretch < 1e6; stretch *= 2) {
    lo = hi;
    glo = ghi;
    hi = lo + stretch * glo;
    ghi = g(hi);
  }
  if (ghi > 0) return hi;  // not reached: chi2 falls to 0
  // Regula falsi on [lo, hi], halving the value kept at an end that stays
  // twice running, until the fit is 1 within 5e-13.
  constexpr double kTolerance = 1e-12;
  double flo = glo, fhi = ghi;
  double u = hi, gu = ghi;
  int kept = 0;  // -1: hi stayed last, 1: lo stayed last
  for (int k = 0; k < 100 && std::fabs(gu) > kTolerance && hi - lo > 1e-15 * std::max(1.0, hi);
       ++k) {
    u = hi - fhi * (hi - lo) / (fhi - flo);
    gu = g(u);
    if (gu > 0) {
      lo = u;
      flo = gu;
      if (kept == -1) fhi /= 2;
      kept = -1;
    } else {
      hi = u;
      fhi = gu;
      if (kept == 1) flo /= 2;
      kept = 1;
    }
  }
  return u;
}

}  // namespace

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
  s.tMin = s.tMax = members[layout.used[0]].t;
  s.pMin = s.pMax = members[layout.used[0]].p;
  for (int k = 0; k < n; ++k) {
    const SampleMember& mem = members[layout.used[k]];
    s.tMin = std::min(s.tMin, mem.t);
    s.tMax = std::max(s.tMax, mem.t);
    s.pMin = std::min(s.pMin, mem.p);
    s.pMax = std::max(s.pMax, mem.p);
  }

  // The fit of the analyses as propagated.
  const Sums sums = Accumulate(members, layout, columns, ownInverse);
  const int dof = 2 * n - 2;
  if (n > 1) {
    const double q = ChiSquareAt(sums, WeighingSlots(layout), 1) / dof;
    s.fit = q < 0 ? 0 : std::sqrt(q);  // a chi2 below 0 is rounding of a perfect fit
    s.fitLimit = CachedFitLimit(dof);
  } else {
    s.fit = s.fitLimit = kNaN;
  }
  // Analyses that scatter more than their own errors allow (a fit above 1):
  // their own errors are inflated until the fit is 1, and the combination is
  // taken with those. With the own errors as propagated, the scatter would
  // be read as a large error of a shared variable (the garnet's xMg) to
  // which the analyses' sensitivities differ a little, and the result could
  // lie far outside the analyses' own range (by 90 °C).
  double inflation = 1;
  if (n > 1 && s.fit > 1) {
    const double g0 = 2 * std::log(s.fit);
    inflation = std::exp(InflationRoot(
        [&](double u) { return std::log(ChiSquareAt(sums, WeighingSlots(layout), std::exp(u)) / dof); },
        g0));
  }
  Solution at = Solve(layout, columns, own, ownInverse, sums, inflation);
  s.t = members[layout.used[0]].t + at.deltaT;
  s.p = members[layout.used[0]].p + at.deltaP;
  s.weights = std::move(at.weights);

  // The covariance of the combination as propagated (the analyses' own
  // errors as they are, with the weights taken), and as reported (with the
  // own errors inflated, which is the propagated one where the fit is at
  // most 1).
  const Sym2 shared{at.constantsPart.a + at.minerals.a, at.constantsPart.b + at.minerals.b,
                    at.constantsPart.c + at.minerals.c};
  const Sym2 propagated{at.ownPart.a + shared.a, at.ownPart.b + shared.b,
                        at.ownPart.c + shared.c};
  s.cov = {propagated.a, propagated.b, propagated.c};
  s.sdTUnscaled = std::sqrt(propagated.a);
  s.sdPUnscaled = std::sqrt(propagated.c);
  const Sym2 reported{inflation * at.ownPart.a + shared.a, inflation * at.ownPart.b + shared.b,
                      inflation * at.ownPart.c + shared.c};
  s.sdT = std::sqrt(reported.a);
  s.sdP = std::sqrt(reported.c);
  s.corr = reported.b / (s.sdT * s.sdP);
  s.sharedSdT = std::sqrt(shared.a);
  s.sharedSdP = std::sqrt(shared.c);
  // Without the constants: the own (as reported) and the minerals' parts
  // with the same weights.
  s.noCalSdT = std::sqrt(inflation * at.ownPart.a + at.minerals.a);
  s.noCalSdP = std::sqrt(inflation * at.ownPart.c + at.minerals.c);
  s.ownInflation = inflation;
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
        double ferricZ = 0;  // Fe2O3's draw, which FeO follows under a split of the iron
        for (const int v : plan.ownVariables[k]) {
          const double z = normal.Next();
          if (v == Fe2O3) ferricZ = z;
          if (v == FeO && dp.ironSplit) {
            x[v] = dp.centre[v] + (dp.ironL21 * ferricZ + dp.ironL22 * z);
          } else {
            x[v] = dp.centre[v] + dp.sd[v] * z;
          }
        }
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
