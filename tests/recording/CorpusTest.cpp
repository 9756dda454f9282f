// Every file of the committed seed corpus (tests/fixtures/wav-corpus, made by
// make_wav_corpus.py) through the reader: "ok-*" files open and play, "bad-*" files are
// refused, "odd-*" files may go either way; none crashes, runs past its data or loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "RecordingTestUtil.h"

using namespace rectest;

namespace {

TEST(WavCorpus, EveryFileIsPlayedOrRefused) {
    const std::filesystem::path corpus = std::filesystem::path(TREVIX_FIXTURES) / "wav-corpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    // Played from a copy, so that the chains resolve inside one folder of the test's own.
    TempFolder dir;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        names.push_back(entry.path().filename().string());
        std::filesystem::copy_file(entry.path(), dir / names.back());
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 30u);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WavRig rig(dir.Path());
        MessageRecorder messages;
        const int64_t result = rig.io.OpenForReading(dir / name);
        const bool ok = name.rfind("ok-", 0) == 0, bad = name.rfind("bad-", 0) == 0;
        if (ok) {
            EXPECT_NE(result, 1);
        }
        if (bad) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(messages.Warnings().size(), 1u);
        }
        std::vector<int32_t> i, q;
        rig.PlayToEnd(i, q, 64);
        if (ok) {
            EXPECT_GT(i.size(), 0u);
        }
        if (result == 1) {
            EXPECT_TRUE(i.empty());
        }
        // Never beyond the data of the files played: each holds at most 1500 frames, a chain two.
        EXPECT_LE(i.size(), 3000u);
        for (std::size_t k = 0; k < i.size(); ++k) {
            ASSERT_LE(std::abs(static_cast<int64_t>(i[k])), 8388608) << k;
            ASSERT_LE(std::abs(static_cast<int64_t>(q[k])), 8388608) << k;
        }
        if (name == "ok-chain-a.wav") {
            EXPECT_EQ(i.size(), 812u) << "a, then b, which names a: the end";
        }
        if (name == "ok-list-after-data.wav") {
            EXPECT_EQ(i.size(), 600u);
        }
    }
}

}  // namespace
