#include "core/average_linkage.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/text.h"

namespace kavolta {

namespace {

// Joins groups as the merges come, each item's root being its current group.
class GroupRoots {
public:
    explicit GroupRoots(int items) : parent_(static_cast<std::size_t>(2 * std::max(items, 1) - 1)) {
        std::iota(parent_.begin(), parent_.end(), 0);
    }
    int find(int x) {
        int root = x;
        while (parent_[static_cast<std::size_t>(root)] != root) root = parent_[static_cast<std::size_t>(root)];
        while (parent_[static_cast<std::size_t>(x)] != root) {
            const int next = parent_[static_cast<std::size_t>(x)];
            parent_[static_cast<std::size_t>(x)] = root;
            x = next;
        }
        return root;
    }
    void join(int a, int b, int group) {
        parent_[static_cast<std::size_t>(a)] = group;
        parent_[static_cast<std::size_t>(b)] = group;
    }

private:
    std::vector<int> parent_;
};

}  // namespace

std::vector<Merge> average_linkage(CondensedDistances d) {
    const int n = d.size();
    std::vector<Merge> merges;
    if (n < 2) return merges;
    merges.reserve(static_cast<std::size_t>(n - 1));
    // Each slot holds a group while its size is not 0; a merge keeps the new
    // group in the slot of the larger item number and empties the other.
    std::vector<int> size(static_cast<std::size_t>(n), 1);
    std::vector<int> chain;
    chain.reserve(static_cast<std::size_t>(n));
    for (int step = 0; step < n - 1; ++step) {
        if (chain.empty())
            for (int i = 0; i < n; ++i)
                if (size[static_cast<std::size_t>(i)] > 0) {
                    chain.push_back(i);
                    break;
                }
        // Follow nearest neighbours until two groups are each other's.
        int x = 0, y = 0;
        double nearest = 0.0;
        for (;;) {
            x = chain.back();
            // The previous link wins a tie, so that the chain never cycles.
            const bool linked = chain.size() > 1;
            y = linked ? chain[chain.size() - 2] : -1;
            nearest = linked ? d.at(x, y) : std::numeric_limits<double>::infinity();
            for (int i = 0; i < n; ++i) {
                if (size[static_cast<std::size_t>(i)] == 0 || i == x) continue;
                const double v = d.at(x, i);
                if (v < nearest) {
                    nearest = v;
                    y = i;
                }
            }
            if (linked && y == chain[chain.size() - 2]) break;
            chain.push_back(y);
        }
        chain.resize(chain.size() - 2);
        if (x > y) std::swap(x, y);
        const int nx = size[static_cast<std::size_t>(x)], ny = size[static_cast<std::size_t>(y)];
        merges.push_back(Merge{x, y, nearest, nx + ny});
        size[static_cast<std::size_t>(x)] = 0;
        size[static_cast<std::size_t>(y)] = nx + ny;
        // The new group's mean distance to every other group.
        for (int i = 0; i < n; ++i) {
            if (size[static_cast<std::size_t>(i)] == 0 || i == y) continue;
            d.at(i, y) = (nx * d.at(i, x) + ny * d.at(i, y)) / (nx + ny);
        }
    }
    // Lowest first (the chains find merges out of order), equal heights in
    // the order found; then each merge names the groups as numbered so far.
    std::stable_sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) { return a.height < b.height; });
    GroupRoots roots(n);
    for (std::size_t k = 0; k < merges.size(); ++k) {
        Merge& m = merges[k];
        const int a = roots.find(m.first), b = roots.find(m.second);
        m.first = std::min(a, b);
        m.second = std::max(a, b);
        roots.join(a, b, n + static_cast<int>(k));
    }
    return merges;
}

std::vector<int> leaf_order(const std::vector<Merge>& merges, int n) {
    std::vector<int> order;
    if (n <= 0) return order;
    order.reserve(static_cast<std::size_t>(n));
    std::vector<int> stack{merges.empty() ? 0 : n + static_cast<int>(merges.size()) - 1};
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        if (node < n) {
            order.push_back(node);
            continue;
        }
        const Merge& m = merges[static_cast<std::size_t>(node - n)];
        stack.push_back(m.second);
        stack.push_back(m.first);
    }
    return order;
}

std::vector<int> flat_clusters(const std::vector<Merge>& merges, int n, double threshold) {
    std::vector<int> cluster(static_cast<std::size_t>(std::max(n, 0)), 0);
    if (n <= 0) return cluster;
    // From the root down: a group joined below the threshold is one cluster
    // (every merge inside it is lower still); a higher one is split.
    int clusters = 0;
    struct Visit {
        int node;
        int cluster;  // 0: not inside a cluster yet
    };
    std::vector<Visit> stack{{merges.empty() ? 0 : n + static_cast<int>(merges.size()) - 1, 0}};
    while (!stack.empty()) {
        Visit v = stack.back();
        stack.pop_back();
        if (v.node < n) {
            cluster[static_cast<std::size_t>(v.node)] = v.cluster != 0 ? v.cluster : ++clusters;
            continue;
        }
        const Merge& m = merges[static_cast<std::size_t>(v.node - n)];
        if (v.cluster == 0 && m.height < threshold) v.cluster = ++clusters;
        stack.push_back({m.second, v.cluster});
        stack.push_back({m.first, v.cluster});
    }
    return cluster;
}

namespace {

std::string newick_label(const std::string& label) {
    const bool plain = !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return is_alnum(c) || c == '.' || c == '-' || c == '/' || c == '+';
    });
    if (plain) return label;
    std::string quoted = "'";
    for (char c : label) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

std::string newick_tree(const std::vector<Merge>& merges, const std::vector<std::string>& labels) {
    const int n = static_cast<int>(labels.size());
    if (n == 0) return ";\n";
    auto height = [&](int node) { return node < n ? 0.0 : merges[static_cast<std::size_t>(node - n)].height; };
    // Written from the root down without recursion: a node is opened, its
    // two groups written, then it is closed with its branch length.
    struct Step {
        int node;
        double parent_height;
        bool close;
    };
    const int root = merges.empty() ? 0 : n + static_cast<int>(merges.size()) - 1;
    std::string text;
    std::vector<Step> stack{{root, height(root), false}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        if (s.node < 0) {
            text += ",";
            continue;
        }
        if (s.node < n || s.close) {
            text += s.node < n ? newick_label(labels[static_cast<std::size_t>(s.node)]) : ")";
            if (s.node != root) text += format(":%.6f", s.parent_height - height(s.node));
            continue;
        }
        const Merge& m = merges[static_cast<std::size_t>(s.node - n)];
        text += "(";
        stack.push_back({s.node, s.parent_height, true});
        stack.push_back({m.second, m.height, false});
        stack.push_back({-1, 0.0, false});  // the comma between the two groups
        stack.push_back({m.first, m.height, false});
    }
    return text + ";\n";
}

}  // namespace kavolta
