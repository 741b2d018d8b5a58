// The targets of an input list, numbered, with a run's share of them and a digest of the whole list.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "report/target_result.h"
#include "site/input_list.h"
#include "site/site_loader.h"
#include "structure/protein.h"

namespace kavolta {

// A target line of the input list with its index (1 for the first target).
struct NumberedTarget {
    long long index = 0;
    InputListEntry entry;
    // A target that comes from elsewhere than an input list (the Python
    // module) names its two files here instead of by `entry`, and may bring
    // its site already read (read_site, in its file's coordinates).
    std::optional<SiteLine> files;
    std::shared_ptr<const Protein> site;
};

// Where the targets of a screen come from, in order.
class TargetFeed {
public:
    virtual ~TargetFeed() = default;
    // The next target, or nothing after the last.
    virtual std::optional<NumberedTarget> next() = 0;
};

// Reads the input list once, from the start: the reference, then the targets
// of the run's share. Every line is read (a share needs the indices, and the
// digest covers the whole list), but only the share's targets are handed out.
class TargetSource : public TargetFeed {
public:
    TargetSource(std::istream& in, Shard shard) : list_(in), shard_(shard) {}

    // The first site line. Called once, before next().
    std::optional<InputListEntry> reference();
    // The next target of the share, or nothing at the end of the list.
    std::optional<NumberedTarget> next() override;

    // Target lines read so far (all of them once next() has returned nothing).
    long long targets() const { return targets_; }
    // FNV-1a (64 bits) of every site line read so far, each as
    // "<line number>\t<text>\n", in lower-case hexadecimal: two runs with
    // the same digest read the same list.
    std::string digest() const;

private:
    void add_to_digest(const InputListEntry& entry);

    InputList list_;
    Shard shard_;
    long long targets_ = 0;
    std::uint64_t hash_ = 14695981039346656037ull;
};

// "I/N" with 0 <= I < N; throws a settings Error naming --shard otherwise.
Shard parse_shard(const std::string& text);

}  // namespace kavolta
