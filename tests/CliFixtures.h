#pragma once

// dravik-patch's logic run in-process by the tests, its standard streams caught, and its --tsv output split.

#include "Cli.h"
#include "PlatformError.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace dravik::test {

// Standard output or error as a string; a full one fails every write as the system would.
class CapturedStream final : public ByteSink {
public:
    explicit CapturedStream(bool full = false) : m_full(full) {}
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        if (m_full)
            throw PlatformError(messages::kWriteError);
        text.append(bytes, size);
    }
    std::string text;

private:
    bool m_full;
};

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the CLI's logic with these words; a full stream fails every write to it.
inline CliRun runCliWords(const std::vector<std::string>& arguments, bool fullOut = false, bool fullErr = false)
{
    CapturedStream out(fullOut);
    CapturedStream err(fullErr);
    CliRun result;
    result.status = cli::runCli(arguments, out, err);
    result.out = out.text;
    result.err = err.text;
    return result;
}

// The fields of each line of --tsv output.
inline std::vector<std::vector<std::string>> tsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(line.substr(at, tab - at));
        fields.push_back(line.substr(at));
        rows.push_back(fields);
    }
    return rows;
}

} // namespace dravik::test
