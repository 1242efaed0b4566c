#pragma once
// Runs the command-line PDF checkers on bytes our tests produced. A missing tool skips the
// test with its name, so a machine without poppler-utils or qpdf says why it checked less.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vellox::test {

struct ToolRun {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline bool has_tool(std::string_view tool) {
    const std::string cmd = "command -v " + std::string(tool) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Writes `pdf` to a fresh temporary file and runs `tool args FILE [tail]`.
inline ToolRun run_tool(std::string_view tool, std::string_view args, std::string_view pdf,
                        std::string_view tail = "") {
    std::string path = (std::filesystem::temp_directory_path() / "vellox-emit-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    {
        std::ofstream f(path, std::ios::binary);
        f.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    }
    const std::string cmd =
        std::string(tool) + " " + std::string(args) + " '" + path + "' " + std::string(tail) + " 2>&1";
    ToolRun run;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), n);
        run.status = pclose(p);
    }
    std::filesystem::remove(path);
    return run;
}

}  // namespace vellox::test

// Skips the current test when `tool` is not installed.
#define VELLOX_REQUIRE_TOOL(tool)                                                                  \
    do {                                                                                           \
        if (!::vellox::test::has_tool(tool))                                                       \
            GTEST_SKIP() << tool << " is not installed (poppler-utils / qpdf); PDF check skipped"; \
    } while (false)

// qpdf --check with no warnings: exit status 0 (2 = errors, 3 = warnings).
#define VELLOX_EXPECT_QPDF_CLEAN(pdf)                                                     \
    do {                                                                                  \
        VELLOX_REQUIRE_TOOL("qpdf");                                                      \
        auto qpdf_run = ::vellox::test::run_tool("qpdf", "--check", pdf);                 \
        EXPECT_EQ(qpdf_run.status, 0) << qpdf_run.output;                                 \
        EXPECT_EQ(qpdf_run.output.find("WARNING"), std::string::npos) << qpdf_run.output; \
    } while (false)
