// The module's interface for JavaScript (Embind): the page's worker creates
// a Session, runs an input it wrote to the module's file system, reads the
// outputs back from it, and asks for the numbers of the P–T diagram, the
// Samples view and the Monte Carlo checks. Numbers cross as plain arrays; labels and messages as strings.
// (The Node runner calls runBatch, web/batch.cpp.)
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calc/crosscheck.h"
#include "calc/equilibria.h"
#include "plot/crosscheck_plot.h"
#include "plot/plot_model.h"
#include "report/palette.h"
#include "web/session.h"

namespace pelorix::web {

namespace {

using emscripten::val;

std::string StringField(const val& object, const char* name) {
  const val field = object[name];
  return field.isString() ? field.as<std::string>() : std::string();
}

// The page's options: pelorix-batch's option arguments, as strings.
std::vector<std::string> StringList(const val& list) {
  std::vector<std::string> out;
  if (!list.isArray()) return out;
  const auto n = list["length"].as<unsigned>();
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) out.push_back(list[i].as<std::string>());
  return out;
}

const char* KindName(RunMessage::Kind kind) {
  switch (kind) {
    case RunMessage::Kind::kWarning: return "warning";
    case RunMessage::Kind::kInfo: return "info";
    case RunMessage::Kind::kSiteWarning: return "site";
    case RunMessage::Kind::kError: return "error";
  }
  return "warning";
}

// A polyline as [x0, y0, x1, y1, ...] (°C, kbar).
val Flat(const plot::Polyline& line) {
  val out = val::array();
  int i = 0;
  for (const plot::Point& p : line) {
    out.set(i++, p.x);
    out.set(i++, p.y);
  }
  return out;
}

val FlatList(const std::vector<plot::Polyline>& lines) {
  val out = val::array();
  for (std::size_t i = 0; i < lines.size(); ++i) out.set(i, Flat(lines[i]));
  return out;
}

val Bands(const std::vector<plot::Band>& bands) {
  val out = val::array();
  for (std::size_t i = 0; i < bands.size(); ++i) {
    val band = val::object();
    band.set("upper", Flat(bands[i].upper));
    band.set("lower", Flat(bands[i].lower));
    out.set(i, band);
  }
  return out;
}

val Strings(const std::vector<std::string>& strings) {
  val out = val::array();
  for (std::size_t i = 0; i < strings.size(); ++i) out.set(i, strings[i]);
  return out;
}

val AxesObject(const plot::Axes& axes) {
  val out = val::object();
  out.set("tLo", axes.t.lo);
  out.set("tHi", axes.t.hi);
  out.set("pLo", axes.p.lo);
  out.set("pHi", axes.p.hi);
  out.set("tStep", axes.tStep);
  out.set("pStep", axes.pStep);
  return out;
}

template <typename T>
val TypedCopy(const T* data, std::size_t n, const char* type) {
  // A view of the module's memory, copied at once: the memory may move when
  // it grows.
  val view{emscripten::typed_memory_view(n, data)};
  return val::global(type).new_(view);
}

// request: {input, report, table, methods, samples, formulas, saveInput
// (paths; "" or missing for none), args: the batch command's option
// arguments (["--garnet-mn", "dilute"])}; progress(analyses, bytesRead,
// inputSize) or undefined. Returns {ok, skipped, analyses, reportWritten,
// tableWritten, methodsWritten, samplesWritten, formulasWritten,
// saveInputWritten, messages: [{kind, line, batch (Uint8Array), window}]}.
val RunInputFile(Session& session, val request, val progress) {
  RunRequest r;
  r.input = StringField(request, "input");
  r.report = StringField(request, "report");
  r.table = StringField(request, "table");
  r.methods = StringField(request, "methods");
  r.samples = StringField(request, "samples");
  r.formulas = StringField(request, "formulas");
  r.saveInput = StringField(request, "saveInput");
  r.args = StringList(request["args"]);
  ProgressReceiver receiver;
  if (progress.typeOf().as<std::string>() == "function") {
    receiver = [&progress](long analyses, long long read, long long size) {
      progress(static_cast<double>(analyses), static_cast<double>(read),
               static_cast<double>(size));
    };
  }
  const RunOutcome outcome = session.Run(r, receiver);
  val out = val::object();
  out.set("ok", outcome.ok);
  out.set("skipped", outcome.skipped);
  out.set("analyses", static_cast<double>(outcome.analyses));
  out.set("reportWritten", outcome.reportWritten);
  out.set("tableWritten", outcome.tableWritten);
  out.set("methodsWritten", outcome.methodsWritten);
  out.set("samplesWritten", outcome.samplesWritten);
  out.set("formulasWritten", outcome.formulasWritten);
  out.set("saveInputWritten", outcome.saveInputWritten);
  val messages = val::array();
  for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
    const RunMessage& m = outcome.messages[i];
    val message = val::object();
    message.set("kind", std::string(KindName(m.kind)));
    message.set("line", static_cast<double>(m.line));
    // The batch wording as bytes: a label may hold bytes that are not UTF-8,
    // which a string would replace.
    message.set("batch", TypedCopy(m.batch.data(), m.batch.size(), "Uint8Array"));
    message.set("window", m.window);
    messages.set(i, message);
  }
  out.set("messages", messages);
  return out;
}

// The lines' colours and dash patterns (report/palette.h, as in the window):
// {thermometer, barometers: [{colour, dash}] in the order of kEquilibria,
// average, point}, colours as "#rrggbb", dashes in line widths.
// The samples' colours (report/palette.h, as the window's), "#rrggbb".
val SampleColours() {
  val out = val::array();
  for (std::size_t i = 0; i < std::size(palette::kSamples); ++i) {
    out.set(i, palette::Hex(palette::kSamples[i]));
  }
  return out;
}

val LineStyles() {
  auto style = [](palette::LineStyle s) {
    val out = val::object();
    out.set("colour", palette::Hex(s.colour));
    const palette::DashPattern d = palette::PatternOf(s.dash);
    val dash = val::array();
    for (int i = 0; i < d.count; ++i) dash.set(i, d.lengths[i]);
    out.set("dash", dash);
    return out;
  };
  val barometers = val::array();
  for (int b = 1; b <= kBarometerCount; ++b) {
    barometers.set(b - 1, style(palette::EquilibriumStyle(b)));
  }
  val out = val::object();
  out.set("thermometer", palette::Hex(palette::EquilibriumStyle(kOutThermometer).colour));
  out.set("barometers", barometers);
  out.set("average", palette::Hex(palette::kAverage));
  out.set("point", palette::Hex(palette::kIntersection));
  return out;
}

// What the diagram's note says of one analysis beside its curves, as the
// window says it: {extrapolated, poorFit, outsideBarometers (the plot
// model's explanation, or "")}.
val AnalysisNotes(const AnalysisSummary& a) {
  const plot::Flags flags = plot::AnalysisFlags(a);
  val out = val::object();
  out.set("extrapolated", flags.extrapolated);
  out.set("poorFit", flags.poorFit);
  out.set("outsideBarometers", plot::OutsideBarometersText(a));
  return out;
}

// Everything drawn for one analysis (plot::BuildAnalysis, FitAnalysis).
val AnalysisPlot(const Session& session, double index) {
  const auto i = static_cast<long>(index);
  const AnalysisSummary a = session.Summary(i);
  const plot::AnalysisCurves c = plot::BuildAnalysis(a);
  const plot::Flags flags = plot::AnalysisFlags(a);
  val out = val::object();
  out.set("label", a.label);
  out.set("thermometerBand", Bands(c.thermometerBand));
  out.set("thermometer", FlatList(c.thermometer));
  val barometers = val::array();
  val names = val::array();
  for (int b = 0; b < kBarometerCount; ++b) {
    barometers.set(b, FlatList(c.barometers[b]));
    names.set(b, std::string(EquilibriumAt(b + 1).name));
  }
  out.set("barometers", barometers);
  out.set("barometerNames", names);
  out.set("styles", LineStyles());
  out.set("averageBand", Bands(c.averageBand));
  out.set("average", FlatList(c.average));
  out.set("ellipse", Flat(c.ellipse));
  out.set("hasPoint", c.hasPoint);
  out.set("t", c.point.x);
  out.set("p", c.point.y);
  out.set("sdT", a.cross.crossSdT);
  out.set("sdP", a.cross.crossSdP);
  out.set("corr", a.cross.crossCorr);
  out.set("leftOut", Strings(c.leftOut));
  out.set("masked", Strings(c.masked));
  out.set("warnings", a.warningList);
  out.set("warned", flags.warned);
  out.set("flagText", plot::FlagText(flags));
  out.set("axes", AxesObject(plot::FitAnalysis(c)));
  out.set("notes", AnalysisNotes(a));
  return out;
}

// What a tooltip of "All analyses" says of one point: {label, t, p,
// flagText, warned, warnings, notes}, from the analysis evaluated again.
val PointText(const Session& session, double index) {
  const AnalysisSummary a = session.Summary(static_cast<long>(index));
  const plot::Flags flags = plot::AnalysisFlags(a);
  val out = val::object();
  out.set("index", index);
  out.set("label", a.label);
  out.set("t", a.crossT);
  out.set("p", a.crossP);
  out.set("flagText", plot::FlagText(flags));
  out.set("warned", flags.warned);
  out.set("warnings", a.warningList);
  out.set("notes", AnalysisNotes(a));
  return out;
}

// Every intersection's 95 % ellipse as its two half-axes
// (plot::CovarianceEllipseAxes): four numbers per analysis (major T, major
// P, minor T, minor P), not a number where none is drawn.
val EllipseFrames(const Session& session) {
  const long n = session.Analyses();
  const double k = plot::EllipseScale(plot::kEllipseCoverage);
  std::vector<double> frames(4 * static_cast<std::size_t>(n),
                             std::numeric_limits<double>::quiet_NaN());
  for (long i = 0; i < n; ++i) {
    const std::array<double, 3>& c = session.CrossCovariance(i);
    const plot::EllipseAxes e = plot::CovarianceEllipseAxes(c[0], c[1], c[2], k);
    if (!e.valid) continue;
    double* f = frames.data() + 4 * i;
    f[0] = e.major.x, f[1] = e.major.y, f[2] = e.minor.x, f[3] = e.minor.y;
  }
  return TypedCopy(frames.data(), frames.size(), "Float64Array");
}

// Every intersection: {t, p (Float64Array), flags (Uint8Array: 1 warned,
// 2 extrapolated, 4 poor fit), group (Int32Array, empty for one series),
// groups (legend names), axes}.
val AllIntersections(const Session& session) {
  const std::vector<plot::Point>& points = session.Intersections();
  std::vector<double> t(points.size()), p(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) t[i] = points[i].x, p[i] = points[i].y;
  const plot::SampleGroups groups = plot::AssignSamples(session.Samples());
  val out = val::object();
  out.set("t", TypedCopy(t.data(), t.size(), "Float64Array"));
  out.set("p", TypedCopy(p.data(), p.size(), "Float64Array"));
  out.set("flags", TypedCopy(session.FlagBits().data(), session.FlagBits().size(), "Uint8Array"));
  out.set("group", TypedCopy(groups.groupOf.data(), groups.groupOf.size(), "Int32Array"));
  out.set("groups", Strings(groups.names));
  out.set("axes", AxesObject(plot::FitIntersections(points)));
  return out;
}

val StatsObject(const MonteCarloStats& s) {
  val out = val::object();
  out.set("finite", static_cast<double>(s.finite));
  out.set("mean", s.mean);
  out.set("sd", s.sd);
  out.set("lo", s.p2_5);
  out.set("median", s.p50);
  out.set("hi", s.p97_5);
  return out;
}

// A Monte Carlo's progress for a JavaScript function progress(done, total)
// (draws), or none when progress is not a function.
MonteCarloProgress DrawsReceiver(const val& progress) {
  if (progress.typeOf().as<std::string>() != "function") return {};
  return [&progress](long done, long total) {
    progress(static_cast<double>(done), static_cast<double>(total));
    return true;
  };
}

// The Monte Carlo check of one analysis (Session::MonteCarlo): the seed as
// its decimal digits (a double would not hold every 64-bit seed); progress
// (done, total) told the draws done, or undefined. Returns
// {label, samples, nonfinite, crossT, crossP ({finite, mean, sd, lo,
// median, hi}, °C and kbar), crossCorr, linearOk, linearText (what
// disagrees, "" when nothing does), table (the check as CSV)}.
val MonteCarloCheck(const Session& session, double index, double samples,
                    const std::string& seed, val progress) {
  const auto i = static_cast<long>(index);
  const MonteCarloResult r = session.MonteCarlo(i, static_cast<long>(samples),
                                                std::stoull(seed), DrawsReceiver(progress));
  val out = val::object();
  out.set("label", session.Label(i));
  out.set("samples", static_cast<double>(r.samples));
  out.set("nonfinite", static_cast<double>(r.nonfinite));
  out.set("crossT", StatsObject(r.crossT));
  out.set("crossP", StatsObject(r.crossP));
  out.set("crossCorr", r.crossCorr);
  out.set("linearOk", r.linearOk);
  out.set("linearText", plot::LinearCheckText(r));
  out.set("table", Session::MonteCarloTable(i, r));
  return out;
}

// The Samples view (as the window draws it): per sample its point, 95 %
// region, ferric-iron bracket, flags and text (plot::BuildSampleMark,
// SampleText), its colour's entry (plot::AssignSamples) and how it is drawn
// beside the chosen one (plot::EmphasisOf; chosen -1 for none); the
// samples' analyses as faint points; the axes (plot::FitSamples over the
// samples' analyses and their marks). {samples: [{name, group, colour,
// hasPoint, t, p, ellipse, ellipseK, ferric, poorFit, outsideSpread,
// extrapolated, text, alpha, lineWidth, markerSize}], method, analyses,
// t, p (Float64Array), axes}.
val SamplesPlot(Session& session, double chosenIndex) {
  const int chosen = static_cast<int>(chosenIndex);
  const std::vector<SampleRow>& rows = session.SampleRows();
  std::vector<std::string> names;
  for (const SampleRow& r : rows) names.push_back(r.sample);
  const plot::SampleGroups groups = plot::AssignSamples(names);
  std::vector<plot::SampleMark> marks;
  val samples = val::array();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SampleRow& r = rows[k];
    marks.push_back(plot::BuildSampleMark(r.result));
    const plot::SampleMark& m = marks.back();
    const plot::SampleEmphasis e = plot::EmphasisOf(static_cast<int>(k), chosen);
    val out = val::object();
    out.set("name", r.sample);
    out.set("group", r.group);
    out.set("colour", groups.groupOf.empty() ? 0 : groups.groupOf[k]);
    out.set("hasPoint", m.hasPoint);
    out.set("t", m.point.x);
    out.set("p", m.point.y);
    out.set("ellipse", Flat(m.ellipse));
    out.set("ellipseK", m.ellipseK);
    out.set("ferric", Flat(m.ferric));
    out.set("poorFit", m.poorFit);
    out.set("outsideSpread", m.outsideSpread);
    out.set("extrapolated", m.extrapolated);
    out.set("text", plot::SampleText(r.sample, r.group, r.result));
    out.set("alpha", e.alpha);
    out.set("lineWidth", e.lineWidth);
    out.set("markerSize", e.markerSize);
    samples.set(k, out);
  }
  // The samples' analyses, faint; for the axes as analyses' summaries with
  // their intersection (all FitSamples takes of them).
  std::vector<double> t, p;
  std::vector<AnalysisSummary> analyses;
  const std::vector<plot::Point>& points = session.Intersections();
  for (std::size_t i = 0; i < session.SampleOf().size(); ++i) {
    if (session.SampleOf()[i] < 0) continue;
    t.push_back(points[i].x);
    p.push_back(points[i].y);
  }
  std::vector<plot::SampleMark> fit = marks;
  for (std::size_t i = 0; i < t.size(); ++i) {
    plot::SampleMark m;
    m.hasPoint = std::isfinite(t[i]) && std::isfinite(p[i]);
    m.point = {t[i], p[i]};
    fit.push_back(std::move(m));
  }
  val out = val::object();
  out.set("samples", samples);
  out.set("method", rows.empty() ? std::string()
                                 : plot::MethodText(rows.front().result.method));
  out.set("analyses", static_cast<double>(t.size()));
  out.set("t", TypedCopy(t.data(), t.size(), "Float64Array"));
  out.set("p", TypedCopy(p.data(), p.size(), "Float64Array"));
  out.set("axes", AxesObject(plot::FitSamples(analyses, fit)));
  return out;
}

// The Monte Carlo check of sample k (Session::SampleMonteCarlo), the seed as
// its decimal digits, progress as the analysis's check has it: {name,
// group, samples, nonfinite, t, p ({finite, mean, sd, lo, median, hi}),
// shiftT, shiftP, linearOk, table (the sample's row of the sample table
// with its Monte Carlo, as CSV)}.
val SampleMonteCarloCheck(const Session& session, double k, double samples,
                          const std::string& seed, val progress) {
  const SampleRow row =
      session.SampleMonteCarlo(static_cast<std::size_t>(k), static_cast<long>(samples),
                               std::stoull(seed), DrawsReceiver(progress));
  const SampleMonteCarloResult& mc = *row.monteCarlo;
  val out = val::object();
  out.set("name", row.sample);
  out.set("group", row.group);
  out.set("samples", static_cast<double>(mc.samples));
  out.set("nonfinite", static_cast<double>(mc.nonfinite));
  out.set("t", StatsObject(mc.t));
  out.set("p", StatsObject(mc.p));
  out.set("shiftT", mc.shiftT);
  out.set("shiftP", mc.shiftP);
  out.set("linearOk", mc.linearOk);
  out.set("table", Session::SampleTable(row));
  return out;
}

// --- the cross-check calibrations on the diagram ---------------------------

const char* CrossCheckKindName(CrossCheckKind kind) {
  return kind == CrossCheckKind::kBarometer ? "barometer" : "thermometer";
}

// A key by its name as printed ("GrtHbl84"); false for none of the six.
bool CrossCheckKeyNamed(const std::string& name, CrossCheckKey& key) {
  for (const CrossCheckCalibration& c : CrossCheckCalibrations()) {
    if (name == c.name) {
      key = c.key;
      return true;
    }
  }
  return false;
}

// A polyline as a Float64Array [x0, y0, x1, y1, ...] (°C, kbar).
val FlatTyped(const plot::Polyline& line) {
  std::vector<double> flat;
  flat.reserve(2 * line.size());
  for (const plot::Point& p : line) flat.insert(flat.end(), {p.x, p.y});
  return TypedCopy(flat.data(), flat.size(), "Float64Array");
}

// The cross-checks of one analysis as the diagram draws them
// (plot::BuildCrossChecks of the run's own CrossCheckResult, the axes of
// plot::FitAnalysis widened to their marks), colours and the out-of-range
// dash from report/palette.h as the window's: {label, curves: [{key,
// legend, kind, colour, pieces: [{line (Float64Array), inRange}], bands:
// [{upper, lower}], hasPoint, t, p, pointInRange, text}], garnetFree: {has,
// t, p, inRange, text, legend, colour}, dash (in line widths), bandAlpha
// (0–255), axes}.
val CrossChecksPlot(const Session& session, double index) {
  const auto i = static_cast<long>(index);
  AnalysisResult result;
  const CrossCheckResult r = session.CrossChecks(i, &result);
  const plot::CrossCheckPlot x = plot::BuildCrossChecks(r);
  val curves = val::array();
  for (std::size_t k = 0; k < x.curves.size(); ++k) {
    const plot::CrossCheckCurve& c = x.curves[k];
    val curve = val::object();
    curve.set("key", std::string(CrossCheckAt(c.key).name));
    curve.set("legend", c.legend);
    curve.set("kind", std::string(CrossCheckKindName(c.kind)));
    curve.set("colour", palette::Hex(palette::kCrossChecks[static_cast<int>(c.key)]));
    val pieces = val::array();
    for (std::size_t j = 0; j < c.pieces.size(); ++j) {
      val piece = val::object();
      piece.set("line", FlatTyped(c.pieces[j].line));
      piece.set("inRange", c.pieces[j].inRange);
      pieces.set(j, piece);
    }
    curve.set("pieces", pieces);
    curve.set("bands", Bands(c.band));
    curve.set("hasPoint", c.hasPoint);
    curve.set("t", c.point.x);
    curve.set("p", c.point.y);
    curve.set("pointInRange", c.pointInRange);
    curve.set("text", c.text);
    curves.set(k, curve);
  }
  val garnetFree = val::object();
  garnetFree.set("has", x.hasGarnetFree);
  garnetFree.set("t", x.garnetFree.x);
  garnetFree.set("p", x.garnetFree.y);
  garnetFree.set("inRange", x.garnetFreeInRange);
  garnetFree.set("text", x.garnetFreeText);
  garnetFree.set("legend", std::string(CrossCheckAt(CrossCheckKey::kHblPl94B).name) + " × " +
                               CrossCheckAt(CrossCheckKey::kHblPl15).name);
  garnetFree.set("colour", palette::Hex(palette::kCrossCheckGarnetFree));
  const palette::DashPattern d = palette::PatternOf(palette::kCrossCheckOutOfRange);
  val dash = val::array();
  for (int j = 0; j < d.count; ++j) dash.set(j, d.lengths[j]);
  const AnalysisSummary a = Summarize(result);
  val out = val::object();
  out.set("index", index);
  out.set("label", a.label);
  out.set("curves", curves);
  out.set("garnetFree", garnetFree);
  out.set("dash", dash);
  out.set("bandAlpha", palette::kCrossCheckBandAlpha);
  out.set("axes", AxesObject(plot::FitAnalysis(plot::BuildAnalysis(a), plot::Polyline(), x)));
  return out;
}

// What hovering the line of calibration `key` ("HblPl94A") at (t °C, p
// kbar) says (plot::CrossCheckLineText): its value there and whether that
// is inside its calibrated range; "" for no such key.
std::string CrossCheckAtPoint(const Session& session, double index, const std::string& key,
                              double t, double p) {
  CrossCheckKey k;
  if (!CrossCheckKeyNamed(key, k)) return std::string();
  return plot::CrossCheckLineText(session.CrossChecks(static_cast<long>(index)), k, {t, p});
}

val Ellipse(const Session& session, double index) {
  return Flat(session.Ellipse(static_cast<long>(index)));
}

double Analyses(const Session& session) { return static_cast<double>(session.Analyses()); }

double SampleCount(const Session& session) {
  return static_cast<double>(session.SampleCount());
}

std::string Label(const Session& session, double index) {
  return session.Label(static_cast<long>(index));
}

}  // namespace

EMSCRIPTEN_BINDINGS(pelorix) {
  emscripten::function("sampleColours", &SampleColours);
  emscripten::class_<Session>("Session")
      .constructor<>()
      .function("run", &RunInputFile)
      .function("analyses", &Analyses)
      .function("sampleCount", &SampleCount)
      .function("label", &Label)
      .function("analysisPlot", &AnalysisPlot)
      .function("intersections", &AllIntersections)
      .function("ellipse", &Ellipse)
      .function("ellipseFrames", &EllipseFrames)
      .function("pointText", &PointText)
      .function("monteCarlo", &MonteCarloCheck)
      .function("samplesPlot", &SamplesPlot)
      .function("sampleMonteCarlo", &SampleMonteCarloCheck)
      .function("crossChecks", &CrossChecksPlot)
      .function("crossCheckAt", &CrossCheckAtPoint);
  emscripten::constant("version", std::string(PELORIX_VERSION));
}

}  // namespace pelorix::web
