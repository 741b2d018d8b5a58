// kavolta.Result and kavolta.Match: one target's record as Python sees it; results read back from --json files.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "report/ligand_transfer.h"
#include "report/target_result.h"

namespace kavolta::python {

namespace py = pybind11;

// The record of a target, with the kavolta.Site it was given as (None for a
// target given by its files), or, for a site of a library, its id and how to
// load its Site when asked for.
struct ResultView {
    TargetResult record;
    py::object target_site = py::none();
    std::optional<std::string> site_id;
    std::optional<std::string> ligand;  // the residue name of the ligand the site was made from, when known
    py::object load_site = py::none();  // a callable giving target_site
    // The view of the target's site, loaded when Result.transferred_ligand is
    // first asked for (Python's screens load none): from the library for a
    // library's site, else from the target's files. Empty: nothing to load.
    std::function<std::shared_ptr<const SiteView>()> load_view;
    std::optional<std::optional<TransferredLigand>> transferred;  // once computed
};

// The view of a target site given as a kavolta.Site or by its files, as the
// executable's views load it (its own ligand found in its structure file);
// none when it cannot be read.
std::shared_ptr<const SiteView> python_site_view(const std::string& structure, const std::string& residue_list,
                                                 const std::optional<std::string>& ligand, const Protein* site);

// The columns a screen's DataFrame adds to those every screen has, in the order the executable's table ends its
// rows: p_value and e_value for a screen with significance, then descriptor_score and descriptor_rank for a
// library search under the prefilter's cascade (coarse=True).
struct ResultColumns {
    bool significance = false;
    bool cascade = false;
};

// The columns of Screen.to_dataframe, in order, and one result's row of them.
py::list result_columns(ResultColumns extra = {});
py::tuple result_row(const ResultView& r, ResultColumns extra = {});

// The record as the executable's --json line holds it, as a dict (without
// "record"): file names decoded as os.fsdecode does, and a distance that is
// not a number (null in JSON) as NaN.
py::dict record_dict(const TargetResult& record);

void bind_results(py::module_& m);

}  // namespace kavolta::python
