/*
 * Matches a list of words against declared options, calling an option's function as soon as it is
 * met and collecting the other words. Since the calls happen during the walk, options before a
 * faulty one have already taken effect when the usage error is thrown. The number helpers at the
 * end either convert a word strictly or tell whether a lenient conversion would use all of it.
 */
#include "core/arguments.h"

#include <cerrno>
#include <cstdlib>

#include "core/text.h"

namespace kavolta {

Arguments& Arguments::flag(std::vector<std::string> names, std::function<void()> seen) {
    // Only one of the two functions is filled in, and takes_value tells parse() which one it may
    // call.
    options_.push_back(Option{std::move(names), false, std::move(seen), {}});
    return *this;
}

Arguments& Arguments::value(std::vector<std::string> names, std::function<void(const std::string&)> seen) {
    options_.push_back(Option{std::move(names), true, {}, std::move(seen)});
    return *this;
}

const Arguments::Option* Arguments::find(std::string_view name) const {
    // Names are compared with their dashes. If two options share a name, the one declared first
    // wins.
    for (const Option& o : options_)
        for (const std::string& n : o.names)
            if (n == name) return &o;
    return nullptr;
}

Error Arguments::usage_error(const std::string& message) const {
    return Error("ERROR:\t" + message + "\n" + usage_, ErrorKind::Usage);
}

std::vector<std::string> Arguments::parse(const std::vector<std::string>& words) const {
    std::vector<std::string> others;
    bool only_words = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (only_words || word.empty() || word[0] != '-' || word == "-") {
            others.push_back(word);
            continue;
        }
        if (word == "--") {
            only_words = true;
            continue;
        }
        // "--name=VALUE": the value joined to a long option's name.
        const std::size_t eq = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        // Only words starting with "--" are split, at their first '=': "--table=a=b" gives the
        // value "a=b" and "--table=" an empty one, while "-n=3" is looked up whole.
        const std::string name = eq == std::string::npos ? word : word.substr(0, eq);
        const Option* option = find(name);
        // A flag with a joined value, such as "--help=x", is refused as unknown too.
        if (option == nullptr || (!option->takes_value && eq != std::string::npos))
            throw usage_error("Unknown option \"" + word + "\".");
        if (!option->takes_value) {
            option->seen();
            continue;
        }
        if (eq != std::string::npos) {
            option->seen_value(word.substr(eq + 1));
            continue;
        }
        if (i + 1 >= words.size()) throw usage_error("Option " + name + " needs a value.");
        // The next word is taken whatever it looks like, so "--min -5" passes "-5" on as a value.
        // The increment keeps the loop from reading it again.
        option->seen_value(words[++i]);
    }
    return others;
}

long long Arguments::integer(const std::string& option, const std::string& text, long long min, long long max) const {
    const std::optional<long long> value = strict_integer(text);
    if (!value || *value < min || *value > max)
        throw usage_error(format("%s takes a whole number from %lld to %lld: \"%s\" is not one.", option.c_str(), min,
                                 max, text.c_str()));
    return *value;
}

std::optional<long long> strict_integer(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Refuses the empty text and a lone sign, which have no digit for the loop below to reject.
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!is_digit(text[k])) return std::nullopt;
    // strtoll needs a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

namespace {

bool only_space_after(std::string_view text, std::size_t used) {
    for (std::size_t i = used; i < text.size(); ++i)
        if (!is_space(text[i])) return false;
    return true;
}

}  // namespace

bool atoi_reads_whole(std::string_view word) {
    bool any = false;
    std::size_t used = 0;
    parse_int(word, &any, &used);
    return any && only_space_after(word, used);
}

bool atof_reads_whole(std::string_view word) {
    const std::string copy(word);
    char* end = nullptr;
    std::strtod(copy.c_str(), &end);
    const std::size_t used = static_cast<std::size_t>(end - copy.c_str());
    // strtod leaves `end` at the start when it finds no number, so used is 0 and a word of white
    // space alone is refused.
    return used > 0 && only_space_after(word, used);
}

}  // namespace kavolta
