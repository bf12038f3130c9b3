// The warning text of the amphibole formula as the window program writes it
// to standard output: per warning the fraction's label and its value before
// raising, FormatFixed(value, 6, 3), with no line break anywhere.
#pragma once

#include <string>

#include "calc/analysis.h"

namespace pelorix {

// The text of one evaluation's warnings, appended to out.
void AppendWarningText(std::string& out, const SiteWarnings& warnings);

// The text of a whole analysis: the base evaluation's warnings, then those of
// each perturbed evaluation of the Jacobian in the order of its variables.
void AppendAnalysisWarningText(std::string& out, const AnalysisResult& result);

// The one-line notice of an analysis with formula warnings, as the batch
// command writes it: analysis "label": xvac = 0.012, xNaA = 0.004 (the values
// before raising); empty without warnings.
std::string SiteWarningNotice(const AnalysisResult& result);

}  // namespace pelorix
