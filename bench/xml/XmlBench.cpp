// tervax_xml_bench [MEGABYTES]: builds a store-shaped document of about that
// size (default 50) in a temporary folder, parses and writes it, runs
// `xmllint --noout` on the same file, and prints both throughputs and their
// ratio. A smaller document at a tenth of the size shows whether the parse
// stays linear.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "xml/Xml.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Appends FILE elements until the text is at least `bytes` long, so it overshoots by up to one
// element plus the closing tag. LOCK alternates 0 and 1 by index, and each path carries an escaped
// ampersand and accented letters, so entity and multibyte text handling are part of the timed
// parse.
std::string MakeStore(std::size_t bytes) {
    std::string text = "<FILES>";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += "<FILE PATH=\"/home/user/Documents/Projets/R&amp;D/dossier " + std::to_string(i) +
                "/rapport final été.odt\" LOCK=\"" + std::to_string(i % 2) + "\"></FILE>";
    }
    return text + "</FILES>";
}

struct Result {
    double parse = 0;
    double write = 0;
    std::size_t items = 0;
};

// Times the parse and the write separately on a document read from `text`, which stays alive for
// the whole call. On a parse failure, or if the written text differs from the input, the process
// exits, so throughputs are printed only for an exact round trip.
Result RunOurs(const std::string& text) {
    Result result;
    CExtensibleMarkupLanguageDocument document;
    CDataParser input;
    input.AttachBorrowed(text.data(), text.size());
    auto start = Clock::now();
    if (!document.Parse(input)) {
        std::fprintf(stderr, "parse failed: %s\n", document.GetError().m_Message.c_str());
        std::exit(1);
    }
    result.parse = Seconds(start);
    result.items = document.FindElement("FILES")->GetNumberOfChildren();
    std::string out;
    // Reserving the input's size up front keeps the timed write from also paying for repeated
    // growth of `out`.
    out.reserve(text.size());
    start = Clock::now();
    document.Write(out);
    result.write = Seconds(start);
    // A byte-for-byte comparison, so the writer must give back exactly the input, including the
    // `&amp;` escape, with no added whitespace or declaration.
    if (out != text) {
        std::fprintf(stderr, "written document differs from the input\n");
        std::exit(1);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // atof gives 0 for text that is not a number, which the check below rejects with the usage
    // line and exit code 2.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: tervax_xml_bench [MEGABYTES]\n");
        return 2;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("tervax-xml-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "dataTVS.dat";

    // The small document is a tenth of the large one: for 50, that is 5,000,000 against 50,000,000
    // bytes. Only the large one goes to the file for xmllint.
    const std::string small = MakeStore(static_cast<std::size_t>(megabytes * 1e5));
    const std::string large = MakeStore(static_cast<std::size_t>(megabytes * 1e6));
    std::ofstream(file, std::ios::binary) << large;

    const Result a = RunOurs(small);
    const Result b = RunOurs(large);
    const double mb = static_cast<double>(large.size()) / 1e6;

    double lint = -1;
    // `command -v` checks that xmllint is on the PATH. `lint` stays -1 when it is missing or exits
    // non-zero, and the report then says it is not available.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const auto start = Clock::now();
        // `--huge` lifts libxml2's built-in size limits. The timing includes starting the process.
        const std::string command = "xmllint --noout --huge '" + file.string() + "'";
        if (std::system(command.c_str()) == 0) lint = Seconds(start);
    }
    std::filesystem::remove_all(folder);

    std::printf("document: %.1f MB, %zu FILE elements\n", mb, b.items);
    std::printf("tervax parse: %8.1f MB/s   write: %8.1f MB/s\n", mb / b.parse, mb / b.write);
    // A ratio close to the size ratio, about 10, means parse time grows linearly with size.
    std::printf("linearity: parse time ratio large/small %.1f for size ratio %.1f\n", b.parse / a.parse,
                static_cast<double>(large.size()) / static_cast<double>(small.size()));
    if (lint > 0)
        std::printf("xmllint --noout: %6.1f MB/s   tervax parse / xmllint = %.2f\n", mb / lint, lint / b.parse);
    else
        std::printf("xmllint not available\n");
    return 0;
}
