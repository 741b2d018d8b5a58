#include "report/viewer_scripts.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "report/ligand_transfer.h"
#include "report/quoting.h"

namespace kavolta {

namespace {

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Residues grouped by chain, in their order: [(chain, [numbers])].
std::vector<std::pair<std::string, std::vector<int>>> by_chain(const std::vector<ViewerResidue>& residues) {
    std::vector<std::pair<std::string, std::vector<int>>> chains;
    for (const ViewerResidue& r : residues) {
        auto it = std::find_if(chains.begin(), chains.end(), [&](const auto& c) { return c.first == r.chain; });
        if (it == chains.end()) {
            chains.push_back({r.chain, {}});
            it = chains.end() - 1;
        }
        if (std::find(it->second.begin(), it->second.end(), r.number) == it->second.end())
            it->second.push_back(r.number);
    }
    return chains;
}

// The PyMOL selection of a site's residues within object `name`.
std::string pymol_site(const ViewerSite& site) {
    std::string text;
    for (const auto& [chain, numbers] : by_chain(site.residues)) {
        if (!text.empty()) text += " or ";
        // A chain that is not a plain name cannot be written in a selection: the numbers in any chain.
        const std::optional<std::string> name = selection_name(chain);
        text += chain == " " ? "(chain '' and resi " : name ? "(chain " + *name + " and resi " : "(resi ";
        for (std::size_t i = 0; i < numbers.size(); ++i)
            text += (i ? "+" : "") + (numbers[i] < 0 ? "\\" + std::to_string(numbers[i]) : std::to_string(numbers[i]));
        text += ")";
    }
    return site.name + " and (" + (text.empty() ? "none" : text) + ")";
}

std::string number_word(int number, char insertion) {
    return std::to_string(number) + (insertion == ' ' ? "" : std::string(1, insertion));
}

// The PyMOL selection of the ligand that defines a site, within object `name`.
std::string pymol_ligand(const ViewerSite& site) {
    const ViewerGroup& g = *site.ligand;
    const std::optional<std::string> name = selection_name(g.name), chain = selection_name(g.chain);
    const std::string number = (g.number < 0 ? "\\" : "") + number_word(g.number, g.insertion);
    return site.name + (name ? " and resn " + *name : "") +
           (g.chain == " " ? " and chain ''"
            : chain        ? " and chain " + *chain
                           : "") +
           " and resi " + number;
}

// The ChimeraX atom selection of the ligand that defines a site, in model `model`.
std::string chimerax_ligand(const ViewerSite& site, int model) {
    const ViewerGroup& g = *site.ligand;
    std::string text = format("#%d", model);
    // Names that are not plain words are left out of the selection (see selection_name).
    const std::optional<std::string> name = selection_name(g.name), chain = selection_name(g.chain);
    if (g.chain != " " && chain) text += "/" + *chain;
    return "(" + text + ":" + number_word(g.number, g.insertion) + (name ? " & :" + *name : "") + ")";
}

// The ChimeraX atom selection of a site's residues in model `model`.
std::string chimerax_site(const ViewerSite& site, int model) {
    std::string text;
    for (const auto& [chain, numbers] : by_chain(site.residues)) {
        if (!text.empty()) text += " | ";
        text += format("#%d", model);
        // A blank chain, or one that is not a plain name: the numbers in any chain of the model.
        if (const std::optional<std::string> name = selection_name(chain); chain != " " && name) text += "/" + *name;
        text += ":";
        for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
    }
    return text.empty() ? format("#%d", model) : "(" + text + ")";
}

std::string matrix_text(const ViewerSite& s, const char* open, const char* close) {
    std::string text = open;
    for (int i = 0; i < 3; ++i) {
        text += i ? ", " : "";
        text += format("[%.10f, %.10f, %.10f]", s.rotation[i][0], s.rotation[i][1], s.rotation[i][2]);
    }
    text += close;
    return text;
}

// The script's opening and its helper functions (kavolta_transferred with `transfer`).
std::string pymol_functions(bool transfer) {
    std::string s;
    s += "python\n"
         "import gzip\n"
         "import re\n"
         "from pymol import cmd\n"
         "\n"
         "def kavolta_load(path, name):\n"
         "    # The file is read here and handed to PyMOL without its crystal-frame records (PDB SCALEn\n"
         "    # lines, mmCIF _atom_sites.fract_transf_ items): PyMOL would otherwise move the atoms of a\n"
         "    # file whose records disagree with its cell, off the coordinates the run used.\n"
         "    kind = path.lower()[:-3] if path.lower().endswith('.gz') else path.lower()\n"
         "    with (gzip.open if kind != path.lower() else open)(path, 'rt', encoding='latin-1') as f:\n"
         "        text = f.read()\n"
         "    if kind.endswith(('.pdb', '.ent')):\n"
         "        cmd.read_pdbstr(''.join(l for l in text.splitlines(True) if not l.startswith('SCALE')), name)\n"
         "    elif kind.endswith(('.cif', '.mmcif')):\n"
         "        text = re.sub(r'(?im)^(\\s*_atom_sites\\.)(fract_transf_)', r'\\1kavolta_ignored_\\2', text)\n"
         "        cmd.load_raw(text, 'cif', name)\n"
         "    else:\n"
         "        cmd.load_raw(text, 'mol2', name)\n"
         "    # Nothing is drawn but what this script shows: PyMOL would draw every ion of the file as a ball,\n"
         "    # every other ligand as sticks and each target's cartoon.\n"
         "    cmd.hide('everything', name)\n"
         "\n"
         "def kavolta_move(name, r, t):\n"
         "    # The stored coordinates themselves are moved (every state), so that saved files hold them.\n"
         "    cmd.alter_state(0, name, '(x, y, z) = (r[0][0] * x + r[0][1] * y + r[0][2] * z + t[0], '\n"
         "                    'r[1][0] * x + r[1][1] * y + r[1][2] * z + t[1], '\n"
         "                    'r[2][0] * x + r[2][1] * y + r[2][2] * z + t[2])', space={'r': r, 't': t})\n"
         "\n"
         "def kavolta_show(name, site, carbon, ligand_carbon):\n"
         "    cmd.select(name + '_site', site)\n"
         "    cmd.select(name + '_ligands', 'byres (((organic or inorganic) and ' + name + ') within 5 of ' + "
         "name + '_site)')\n"
         "    cmd.show('sticks', name + '_site or ' + name + '_ligands')\n"
         "    cmd.set('stick_radius', 0.12, name + '_ligands')\n"
         "    cmd.color(carbon, name + '_site and elem C')\n"
         "    cmd.color(ligand_carbon, name + '_ligands and elem C')\n"
         "\n"
         "def kavolta_ligand(name, ligand, carbon):\n"
         "    # The ligand the site was made from, as ball and stick.\n"
         "    cmd.select(name + '_ligand', ligand)\n"
         "    cmd.show('sticks', name + '_ligand')\n"
         "    cmd.show('spheres', name + '_ligand')\n"
         "    cmd.set('sphere_scale', 0.25, name + '_ligand')\n"
         "    cmd.set('stick_radius', 0.2, name + '_ligand')\n"
         "    cmd.color(carbon, name + '_ligand and elem C')\n"
         "\n";
    if (transfer)
        s += "def kavolta_transferred(path, block, name):\n"
             "    # One hit's block of the --transfer-ligands file (mmCIF or SDF by its suffix): its ligand moved\n"
             "    # into the reference's pocket, as an object of its own.\n"
             "    with open(path, encoding='latin-1') as f:\n"
             "        text = f.read()\n"
             "    if path.lower().endswith(('.sdf', '.mol')):\n"
             "        found = [r + '$$$$\\n' for r in text.split('$$$$\\n') if r.split('\\n', 1)[0] == block]\n"
             "        kind = 'sdf'\n"
             "    else:\n"
             "        found = ['data_' + b for b in re.split(r'(?m)^data_', text)[1:] if b.split('\\n', 1)[0].strip() == block]\n"
             "        kind = 'cif'\n"
             "    if not found:\n"
             "        print('Kavolta: %s holds no block %s (a hit that the file leaves out)' % (path, block))\n"
             "        return\n"
             "    cmd.load_raw(found[0], kind, name)\n"
             "    cmd.show_as('sticks', name)\n"
             "    cmd.show('spheres', name)\n"
             "    cmd.set('sphere_scale', 0.25, name)\n"
             "    cmd.set('stick_radius', 0.2, name)\n"
             "    cmd.color('yellow', name + ' and elem C')\n"
             "\n";
    return s;
}

// A target's comment line in a script: its rank, files and d1.
std::string rank_comment(std::size_t rank, const ViewerSite& t) {
    return format("# rank %zu: %s (site %s), d1 %.4f\n", rank, comment_text(t.structure).c_str(),
                  comment_text(t.residue_list).c_str(), t.d1);
}

// A site's lines in ChimeraX, opened as model `model`: a `target` moved by its matrix, its cartoon hidden; the
// site's residues as sticks (blue for the reference, orange for a target), the hetero groups near them, the
// ligand it was made from as ball and stick; the model hidden when not `shown`.
std::string chimerax_site_lines(const ViewerSite& site, int model, bool target, bool shown) {
    std::string s = "open " + chimerax_word(site.structure) + "\n";
    s += format("rename #%d %s\n", model, site.name.c_str());
    if (target) {
        const Matrix3& r = site.rotation;
        const Point& t = site.translation;
        s += format("view matrix models #%d,%.10f,%.10f,%.10f,%.6f,%.10f,%.10f,%.10f,%.6f,%.10f,%.10f,%.10f,%.6f\n",
                    model, r[0][0], r[0][1], r[0][2], t.x, r[1][0], r[1][1], r[1][2], t.y, r[2][0], r[2][1], r[2][2],
                    t.z);
        s += format("cartoon hide #%d\n", model);
    }
    const std::string selection = chimerax_site(site, model);
    s += format("hide #%d atoms\n", model);
    s += format("show %s atoms\n", selection.c_str());
    s += format("show (#%d & ligand & (%s :<5)) atoms\n", model, selection.c_str());
    s += format("style #%d stick\n", model);
    s += format("color #%d %s\n", model, target ? "orange" : "lightskyblue");
    s += format("color #%d byhetero\n", model);
    if (site.ligand) {
        const std::string ligand = chimerax_ligand(site, model);
        s += format("show %s atoms\n", ligand.c_str());
        s += format("style %s ball\n", ligand.c_str());
        s += format("color %s %s\n", ligand.c_str(), target ? "magenta" : "lime");
        s += format("color %s byhetero\n", ligand.c_str());
    }
    if (!shown) s += format("hide #%d models\n", model);
    return s;
}

// A target's transferred ligand in ChimeraX, model `model`: the copy of its moved model `target_model` with all
// but its ligand deleted (ChimeraX opens no single block of a file); hidden when not `shown`.
std::string chimerax_transferred(const ViewerSite& site, const std::string& what, int target_model, int model,
                                 const std::string& transfer_file, bool shown) {
    std::string s = format("# the transferred ligand of %s (block %s of %s)\n", what.c_str(), site.transferred.c_str(),
                           comment_text(transfer_file).c_str());
    // combine copies whole models, in place: the copy keeps the ligand only.
    s += format("combine #%d retainIds true modelId %d name transferred_%s\n", target_model, model, site.name.c_str());
    s += format("delete #%d & ~%s\n", model, chimerax_ligand(site, model).c_str());
    s += format("show #%d atoms\n", model);
    s += format("style #%d ball\n", model);
    s += format("color #%d yellow\n", model);
    s += format("color #%d byhetero\n", model);
    if (!shown) s += format("hide #%d models\n", model);
    return s;
}

// A screen's script opens with what it holds: two comment lines, as both programs write comments.
std::string screen_script_opening(const std::string& version, std::size_t targets) {
    return format("# Kavolta %s: the reference site and %zu target site(s) by d1, each target moved onto the\n"
                  "# reference in the reference's own coordinates (x_reference = R x_target + t, the table's matrix).\n",
                  version.c_str(), targets);
}

// The structure whose frame every other site is moved into: loaded, as a faint cartoon.
std::string pymol_frame(const ViewerSite& site) {
    std::string s = "cmd.hide('everything')\n";
    s += format("kavolta_load(%s, %s)\n", python_string(site.structure).c_str(), python_string(site.name).c_str());
    s += format("cmd.show('cartoon', %s)\n", python_string(site.name).c_str());
    s += format("cmd.set('cartoon_transparency', 0.6, %s)\n", python_string(site.name).c_str());
    return s;
}

// A target's lines: loaded, moved by its matrix, its site and ligand shown, its transferred ligand loaded; not
// `shown`, its objects are disabled (a click away).
std::string pymol_target(const ViewerSite& t, std::size_t rank, const std::string& transfer_file, bool shown) {
    std::string s;
    const std::string name = python_string(t.name);
    s += rank_comment(rank, t);
    s += format("kavolta_load(%s, %s)\n", python_string(t.structure).c_str(), name.c_str());
    s += format("kavolta_move(%s, %s, [%.6f, %.6f, %.6f])\n", name.c_str(), matrix_text(t, "[", "]").c_str(),
                t.translation.x, t.translation.y, t.translation.z);
    s += format("kavolta_show(%s, %s, 'orange', 'wheat')\n", name.c_str(), python_string(pymol_site(t)).c_str());
    if (t.ligand)
        s += format("kavolta_ligand(%s, %s, 'magenta')\n", name.c_str(), python_string(pymol_ligand(t)).c_str());
    const std::string transferred = python_string("transferred_" + t.name);
    if (!transfer_file.empty() && !t.transferred.empty())
        s += format("kavolta_transferred(%s, %s, %s)\n", python_string(transfer_file).c_str(),
                    python_string(t.transferred).c_str(), transferred.c_str());
    if (!shown) {
        s += format("cmd.disable(%s)\n", name.c_str());
        if (!transfer_file.empty() && !t.transferred.empty())
            s += format("if %s in cmd.get_names('objects'):\n    cmd.disable(%s)\n", transferred.c_str(),
                        transferred.c_str());
    }
    return s;
}

}  // namespace

std::string viewer_object_name(const std::string& prefix, const std::string& structure) {
    std::string base = base_name(structure);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string name = prefix + "_";
    for (char c : base) name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return name;
}

std::string pymol_script(const std::string& version, const ViewerSite& reference,
                         const std::vector<ViewerSite>& targets, const std::string& transfer_file) {
    std::string s = screen_script_opening(version, targets.size());
    s += "# Run it from the folder where Kavolta ran: pymol this_file.pml\n";
    s += pymol_functions(!transfer_file.empty());
    s += pymol_frame(reference);
    s += format("kavolta_show(%s, %s, 'skyblue', 'grey70')\n", python_string(reference.name).c_str(),
                python_string(pymol_site(reference)).c_str());
    if (reference.ligand)
        s += format("kavolta_ligand(%s, %s, 'green')\n", python_string(reference.name).c_str(),
                    python_string(pymol_ligand(reference)).c_str());
    // Many targets at once hide each other: the best ten are shown, the others are a click away.
    for (std::size_t i = 0; i < targets.size(); ++i) s += pymol_target(targets[i], i + 1, transfer_file, i < 10);
    s += format("cmd.orient(%s)\n", python_string(reference.name + "_site").c_str());
    s += "python end\n";
    return s;
}

std::string chimerax_script(const std::string& version, const ViewerSite& reference,
                            const std::vector<ViewerSite>& targets, const std::string& transfer_file) {
    std::string s = screen_script_opening(version, targets.size());
    s += "# Run it from the folder where Kavolta ran: open this_file.cxc. It starts a new session, so\n";
    s += "# that the reference is model #1 and the target of rank k is model #(k+1).\n";
    s += "close session\n";
    s += chimerax_site_lines(reference, 1, false, true);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        s += rank_comment(i + 1, targets[i]);
        // Many targets at once hide each other: the best ten are shown, the others are a click away.
        s += chimerax_site_lines(targets[i], static_cast<int>(i) + 2, true, i < 10);
    }
    // The transferred ligands: copies of the moved targets' ligands, models after the sites.
    int model = static_cast<int>(targets.size()) + 1;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!transfer_file.empty() && !targets[i].transferred.empty() && targets[i].ligand)
            s += chimerax_transferred(targets[i], format("rank %zu", i + 1), static_cast<int>(i) + 2, ++model,
                                      transfer_file, i < 10);
    s += "view " + chimerax_site(reference, 1) + "\n";
    return s;
}

std::vector<ViewerResidue> viewer_residues(const std::vector<Residue>& residues) {
    std::vector<ViewerResidue> out;
    for (const Residue& r : residues)
        out.push_back(ViewerResidue{r.long_chain.empty() ? std::string(1, r.chain) : r.long_chain, r.number});
    return out;
}

std::optional<ViewerGroup> viewer_ligand(const SiteView& view) {
    if (view.ligand_index < 0) return std::nullopt;
    const ViewLigand& l = view.ligands[static_cast<std::size_t>(view.ligand_index)];
    return ViewerGroup{l.name, l.chain, l.number, l.insertion};
}

namespace {
std::vector<ViewerResidue> viewer_residues(const std::shared_ptr<const SiteView>& view) {
    // A site that could not be loaded again: loaded without its site shown.
    return view ? viewer_residues(view->residues) : std::vector<ViewerResidue>{};
}

std::optional<ViewerGroup> viewer_ligand(const std::shared_ptr<const SiteView>& view) {
    return view ? viewer_ligand(*view) : std::nullopt;
}
}  // namespace

namespace {

// An annotation's script opens with what it holds: two comment lines, as both programs write comments.
std::string annotation_script_opening(const std::string& version, const ViewerSite& structure, std::size_t pockets) {
    return format("# Kavolta %s: %zu pocket(s) of %s, each with its best hits moved onto it in the structure's\n"
                  "# own coordinates (x_structure = R x_hit + t, the table's matrix). Each pocket's best hit is shown,\n",
                  version.c_str(), pockets, comment_text(structure.structure).c_str());
}

std::string pocket_comment(const ViewerPocket& p) {
    return format("# %s: %zu lining residues, %zu hit(s)\n", p.name.c_str(), p.residues.size(), p.hits.size());
}

// A pocket's lining residues as a site of the structure's object.
ViewerSite pocket_lining(const ViewerSite& structure, const ViewerPocket& p) {
    ViewerSite lining = structure;
    lining.residues = p.residues;
    return lining;
}

}  // namespace

std::string pymol_annotation_script(const std::string& version, const ViewerSite& structure,
                                    const std::vector<ViewerPocket>& pockets, const std::string& transfer_file) {
    std::string s = annotation_script_opening(version, structure, pockets.size());
    s += "# the others are a click away. Run it from the folder where kavolta-annotate ran: pymol this_file.pml\n";
    s += pymol_functions(!transfer_file.empty());
    s += "def kavolta_pocket(structure, name, site):\n"
         "    # A pocket's lining residues as sticks, and the hetero groups near them (a holo structure's ligands).\n"
         "    cmd.select(name, site)\n"
         "    cmd.select(name + '_ligands', 'byres (((organic or inorganic) and ' + structure + ') within 5 of ' + "
         "name + ')')\n"
         "    cmd.show('sticks', name + ' or ' + name + '_ligands')\n"
         "    cmd.set('stick_radius', 0.12, name + '_ligands')\n"
         "    cmd.color('skyblue', name + ' and elem C')\n"
         "    cmd.color('grey70', name + '_ligands and elem C')\n"
         "\n";
    s += pymol_frame(structure);
    for (const ViewerPocket& p : pockets) {
        s += pocket_comment(p);
        const ViewerSite lining = pocket_lining(structure, p);
        s += format("kavolta_pocket(%s, %s, %s)\n", python_string(structure.name).c_str(),
                    python_string(p.name).c_str(), python_string(pymol_site(lining)).c_str());
        for (std::size_t i = 0; i < p.hits.size(); ++i) s += pymol_target(p.hits[i], i + 1, transfer_file, i == 0);
    }
    if (!pockets.empty()) s += format("cmd.orient(%s)\n", python_string(pockets.front().name).c_str());
    s += "python end\n";
    return s;
}

std::string chimerax_annotation_script(const std::string& version, const ViewerSite& structure,
                                      const std::vector<ViewerPocket>& pockets, const std::string& transfer_file) {
    std::string s = annotation_script_opening(version, structure, pockets.size());
    s += "# the others are hidden. Run it from the folder where kavolta-annotate ran: open this_file.cxc. It\n";
    s += "# starts a new session: the structure is model #1, the hits follow pocket by pocket, best first.\n";
    s += "close session\n";
    s += "open " + chimerax_word(structure.structure) + "\n";
    s += format("rename #1 %s\n", structure.name.c_str());
    s += "hide #1 atoms\n";
    int model = 1;
    struct Moved {
        const ViewerSite* hit;
        int model;
        bool shown;  // the best hit of its pocket
    };
    std::vector<Moved> moved;
    for (const ViewerPocket& p : pockets) {
        s += pocket_comment(p);
        const ViewerSite lining = pocket_lining(structure, p);
        s += format("name %s %s\n", p.name.c_str(), chimerax_site(lining, 1).c_str());
        s += format("show %s atoms\n", p.name.c_str());
        s += format("show (#1 & ligand & (%s :<5)) atoms\n", p.name.c_str());
        s += format("style %s stick\n", p.name.c_str());
        s += format("color %s lightskyblue\n", p.name.c_str());
        s += format("color %s byhetero\n", p.name.c_str());
        for (std::size_t i = 0; i < p.hits.size(); ++i) {
            s += "# " + p.name + ", " + rank_comment(i + 1, p.hits[i]).substr(2);
            s += chimerax_site_lines(p.hits[i], ++model, true, i == 0);
            moved.push_back(Moved{&p.hits[i], model, i == 0});
        }
    }
    // The transferred ligands: copies of the moved hits' ligands, models after the hits.
    for (const Moved& m : moved)
        if (!transfer_file.empty() && !m.hit->transferred.empty() && m.hit->ligand)
            s += chimerax_transferred(*m.hit, m.hit->name, m.model, ++model, transfer_file, m.shown);
    if (!pockets.empty()) s += "view " + pockets.front().name + "\n";
    return s;
}

ViewerSite viewer_target(const TargetResult& r, bool transferred) {
    ViewerSite site;
    site.structure = r.target;
    site.residue_list = r.site;
    site.rotation = r.rotation;
    site.translation = r.translation;
    site.d1 = r.score.d1;
    site.residues = viewer_residues(r.view);
    site.ligand = viewer_ligand(r.view);
    if (transferred && transferred_ligand(r)) site.transferred = transfer_block_name(r.index, r.site);
    return site;
}

void ViewerScriptWriter::begin(const RunInfo& run) {
    version_ = run.version;
    reference_.structure = run.reference;
    reference_.residue_list = run.reference_site;
    reference_.name = viewer_object_name("reference", run.reference);
    reference_.residues = viewer_residues(run.reference_view);
    reference_.ligand = viewer_ligand(run.reference_view);
}

void ViewerScriptWriter::write(const TargetResult& r) {
    if (!r.ok()) return;
    targets_.push_back(viewer_target(r, !transfer_file_.empty()));
}

void ViewerScriptWriter::end(const RunSummary&) {
    // d1 is never NaN for a scored target; a NaN would still sort last.
    std::stable_sort(targets_.begin(), targets_.end(), [](const ViewerSite& a, const ViewerSite& b) {
        if (std::isnan(a.d1) || std::isnan(b.d1)) return !std::isnan(a.d1) && std::isnan(b.d1);
        return a.d1 < b.d1;
    });
    if (top_ > 0 && targets_.size() > static_cast<std::size_t>(top_)) targets_.resize(static_cast<std::size_t>(top_));
    for (std::size_t i = 0; i < targets_.size(); ++i)
        targets_[i].name = viewer_object_name(format("r%03zu", i + 1), targets_[i].structure);
    out_ << (program_ == ViewerProgram::Pymol ? pymol_script(version_, reference_, targets_, transfer_file_)
                                              : chimerax_script(version_, reference_, targets_, transfer_file_));
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the viewer script to %s\n", name_.c_str()), ErrorKind::Output);
}

}  // namespace kavolta
