// The files a command writes besides its results text, opened all together: a refused or failed command leaves
// earlier results as they were.
#pragma once

#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace kavolta {

class OutputFiles {
public:
    OutputFiles() = default;
    // Files this command created and left empty (it failed before writing
    // them) are removed, unless commit() was called.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A file to write for `option` (named without its dashes in errors). Its
    // text is replaced, or kept and written after with `keep` (a resumed
    // run's JSON). The stream is ready once open() has returned.
    std::ostream& add(const std::string& path, const char* option, bool keep = false);

    // Opens every file added, creating those that are missing, without
    // changing any; once all are open, empties those not kept. When one
    // cannot be opened, none has changed (those just created are removed)
    // and an Error names it and its option.
    void open();

    // The command succeeded: every file stays, even an empty one.
    void commit() { committed_ = true; }

private:
    struct File {
        std::string path;
        std::string option;
        bool keep = false;
        bool created = false;
        std::ofstream stream;
    };
    void remove_created_empty();

    std::list<File> files_;  // a list: the streams handed out keep their place
    bool committed_ = false;
};

// A file named on the command line, with the option that names it ("--table").
struct NamedFile {
    std::string option;
    std::string path;  // empty: not given
};

// Refuses, with a usage Error before any work, two of `outputs` that name
// the same file (whatever the spelling: "./x" and "x", a link and its
// target), or an output that names one of `inputs`: both would write into
// one file, or the run would overwrite what it reads. Files that are not
// regular files (/dev/null, a terminal) may be named more than once.
void check_distinct_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs = {});

}  // namespace kavolta
