// The command line of a companion executable (kavolta-site, kavolta-merge, ...): its options, the words between
// them, and numbers read strictly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kavolta {

// Declare the options, then parse:
//   Arguments args(kUsage);
//   args.flag({"--help", "-h"}, [&] { help = true; })
//       .value({"--table"}, [&](const std::string& v) { table = v; })
//       .value({"--view-top"}, [&](const std::string& v) { top = args.integer("--view-top", v, 0, 1000000); });
//   const std::vector<std::string> files = args.parse(words);
class Arguments {
public:
    // `usage` follows the message of every command-line error.
    explicit Arguments(std::string usage) : usage_(std::move(usage)) {}

    // An option without a value, under each of `names` ("--help", "-h").
    Arguments& flag(std::vector<std::string> names, std::function<void()> seen);
    // An option with a value: "--name VALUE" or "--name=VALUE", "-n VALUE".
    Arguments& value(std::vector<std::string> names, std::function<void(const std::string&)> seen);

    // Reads `words` (without the program name) in order, calling each
    // option's function as it comes, and returns the other words in order:
    // "-" is such a word, and after "--" every word is one. An unknown
    // option or a missing value is a usage Error (status 2).
    std::vector<std::string> parse(const std::vector<std::string>& words) const;

    // The usage Error of `message` ("ERROR:\t<message>\n<usage>").
    Error usage_error(const std::string& message) const;
    // The value of `option` as a whole number in [min, max]; a usage Error
    // naming the option and the word otherwise.
    long long integer(const std::string& option, const std::string& text, long long min, long long max) const;

private:
    struct Option {
        std::vector<std::string> names;
        bool takes_value = false;
        std::function<void()> seen;
        std::function<void(const std::string&)> seen_value;
    };
    const Option* find(std::string_view name) const;

    std::string usage_;
    std::vector<Option> options_;
};

// A whole number, strictly: an optional sign and decimal digits, nothing
// before or after them; nothing when the text is not one or overflows.
std::optional<long long> strict_integer(std::string_view text);

// Whether C's atoi (atof) reads the whole word as a number: a number, with
// nothing after it but white space. "2x" and "hreads" are not (atoi takes
// them as 2 and 0).
bool atoi_reads_whole(std::string_view word);
bool atof_reads_whole(std::string_view word);

}  // namespace kavolta
