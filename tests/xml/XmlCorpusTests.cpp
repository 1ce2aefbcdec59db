// Replays the fuzz corpus through the fuzz entry function under the
// sanitizers of this build, plus deep nesting under every option set (the
// 100,000-level case itself is in the parse tests).
#include <gtest/gtest.h>

#include <filesystem>

#include "xml/fuzz/XmlFuzzEntry.h"
#include "support/TestEnv.h"

namespace {

TEST(XmlCorpus, EveryInputEndsInAResult) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TERVAX_XML_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = tervax::test::readFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        TervaxXmlFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 20u);
}

TEST(XmlCorpus, DeeplyNestedInputs) {
    for (const char* unit : {"<d>", "<d a='1'>", "<!--x-->"}) {
        std::string bytes;
        for (int i = 0; i < 10000; ++i) bytes += unit;
        TervaxXmlFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

}  // namespace
