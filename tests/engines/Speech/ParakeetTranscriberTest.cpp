#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <map>
#include <thread>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "KessaCore/Base/Error.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

const char* const kRepo = "mlx-community/Qwen3-0.6B-4bit";

}  // namespace

// Failures show the words with their times and posteriors.
void PrintTo(const SpeechTranscript& transcript, std::ostream* out) {
    *out << '"' << transcript.text << "\" " << transcript.confidence;
    for (const auto& word : transcript.timings)
        *out << " [" << word.text << ' ' << word.start << '-' << word.end << ' ' << word.confidence << ']';
    for (const auto& proposal : transcript.proposals)
        *out << " {" << proposal.span << "→" << proposal.term << '}';
}

namespace {

struct Clip {
    const char* text;
    const char* voice;
};

const Clip kClips[] = {
    {"Please send the quarterly report to the finance team before Friday.", "slt"},
    {"I would like to schedule a meeting with the design team next week.", "rms"},
    {"The weather today is sunny with a light breeze from the west.", "kal16"},
    {"Can you remind me to buy milk and bread on the way home?", "awb"},
};

// One loaded recogniser over the packaged model, shared by the tests that only transcribe.
class ParakeetTranscriberTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new test::TempFolder();
        test::installPackagedSpeech(KessaHome(folder->path()));
        shared = new ParakeetTranscriber(LocalModels(KessaHome(folder->path()), kRepo));
        shared->load();
        ASSERT_TRUE(shared->boosterReady());
    }
    static void TearDownTestSuite() {
        delete shared;
        delete folder;
    }
    static inline test::TempFolder* folder = nullptr;
    static inline ParakeetTranscriber* shared = nullptr;
};

TEST_F(ParakeetTranscriberTest, TranscribesSyntheticAndRecordedSpeech) {
    double errors = 0;
    for (const auto& clip : kClips) {
        const auto transcript = shared->transcribe(test::speak(clip.text, clip.voice), "en", nullptr);
        const double rate = test::wordErrorRate(clip.text, transcript.text);
        EXPECT_LE(rate, 0.34) << clip.voice << ": " << transcript.text;
        EXPECT_GT(transcript.confidence, 0.3);
        EXPECT_LE(transcript.confidence, 1.0);
        errors += rate;
    }
    EXPECT_LE(errors / std::size(kClips), 0.15);

    // The packaged recordings of a read book: harder, older audio.
    const std::pair<const char*, const char*> recordings[] = {
        {"sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"},
        {"sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"},
    };
    for (const auto& [file, text] : recordings) {
        const auto transcript = shared->transcribe(
            test::readWav(test::kPackagedRecordings / "librivox" / file), std::nullopt, nullptr);
        EXPECT_LE(test::wordErrorRate(text, transcript.text), 0.5) << file << ": " << transcript.text;
    }
    const auto goForward =
        shared->transcribe(test::readRaw(test::kPackagedRecordings / "goforward.raw"), "en", nullptr);
    EXPECT_LE(test::wordErrorRate("go forward ten meters", goForward.text), 0.5) << goForward.text;
}

// The packaged model's files cut short, as a full disk or a killed copy leaves them: the load fails with
// a sentence that says what to do, marks the folder for the installer, and a load of whole files
// removes the mark.
TEST(ParakeetTranscriberDamage, CutFilesFailTheLoadAndAreMarkedUntilTheyLoad) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    test::installPackagedSpeech(home, false);
    const LocalModels models(home, kRepo);
    // Copies, not the links to the package's own files: those are cut here.
    for (const char* name :
         {LocalModels::kAcousticModelFolder, LocalModels::kLanguageModelFile, LocalModels::kDictionaryFile}) {
        fs::remove(models.parakeetDirectory() / name);
        fs::copy(test::kPackagedModel / name, models.parakeetDirectory() / name, fs::copy_options::recursive);
    }
    const fs::path lm = models.parakeetDirectory() / LocalModels::kLanguageModelFile;
    const fs::path means = models.parakeetDirectory() / LocalModels::kAcousticModelFolder / "means";
    fs::resize_file(lm, 1000);
    fs::resize_file(means, 100);
    ASSERT_TRUE(models.hasSphinxSpeech()) << "cut files still count as present";
    ParakeetTranscriber broken(models);
    try {
        broken.load();
        ADD_FAILURE() << "cut files loaded";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), LocalModels::kSphinxLoadFailedText);
    }
    EXPECT_EQ(models.sphinxLoadFailure(), LocalModels::kSphinxLoadFailedText);
    EXPECT_EQ(broken.recogniserInUse(), std::nullopt);

    fs::copy_file(test::kPackagedModel / LocalModels::kLanguageModelFile, lm,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(test::kPackagedModel / LocalModels::kAcousticModelFolder / "means", means,
                  fs::copy_options::overwrite_existing);
    ParakeetTranscriber mended(models);
    mended.load();
    EXPECT_EQ(models.sphinxLoadFailure(), std::nullopt);
    ASSERT_TRUE(mended.recogniserInUse());
    EXPECT_TRUE(mended.recogniserInUse()->loaded);
}

TEST_F(ParakeetTranscriberTest, WordTimesFollowTheAudio) {
    const auto speech = test::speak("Turn left at the next corner.", "slt");
    const auto samples = test::joined({test::silence(2.0), speech, test::silence(1.5), speech});
    const auto transcript = shared->transcribe(samples, "en", nullptr);
    ASSERT_FALSE(transcript.timings.empty());
    EXPECT_EQ(joinedText(transcript.timings), transcript.text);
    EXPECT_GE(transcript.timings.front().start, 1.8) << "two seconds of silence come first";
    const double length = static_cast<double>(samples.size()) / kSampleRateHz;
    double previousEnd = 0;
    for (const auto& word : transcript.timings) {
        EXPECT_GE(word.start, previousEnd - 1e-9) << word.text;
        EXPECT_GT(word.end, word.start) << word.text;
        EXPECT_LE(word.end, length) << word.text;
        EXPECT_EQ(word.text.find('('), std::string::npos) << word.text;
        EXPECT_NE(word.text.front(), '<') << "fillers and silences are dropped";
        previousEnd = word.end;
    }
    // The second sentence's words start after the pause.
    const double secondStart = 2.0 + static_cast<double>(speech.size()) / kSampleRateHz + 1.5;
    EXPECT_GE(transcript.timings.back().start, secondStart - 0.2);
    EXPECT_LE(
        test::wordErrorRate("turn left at the next corner turn left at the next corner", transcript.text),
        0.25)
        << transcript.text;
}

// Non-finite samples read as silence in the gate, the loudness and the decoder alike.
TEST_F(ParakeetTranscriberTest, NotANumberSamplesReadAsSilence) {
    auto speech = test::speak(kClips[1].text, kClips[1].voice);
    auto zeroed = speech;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (size_t i = 0; i < speech.size(); i += 100) {
        speech[i] = bad[(i / 100) % std::size(bad)];
        zeroed[i] = 0;
    }
    const auto expected = shared->transcribe(zeroed, "en", nullptr);
    // The gaps themselves cost a few words.
    ASSERT_LE(test::wordErrorRate(kClips[1].text, expected.text), 0.6) << expected.text;
    EXPECT_EQ(shared->transcribe(speech, "en", nullptr), expected);
    std::vector<float> allBad(32000, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(shared->transcribe(allBad, "en", nullptr), SpeechTranscript{});
}

TEST_F(ParakeetTranscriberTest, NoVoiceSkipsRecognitionAndTheSupplier) {
    bool supplierCalled = false;
    const auto supplier = [&supplierCalled] {
        supplierCalled = true;
        return std::vector<std::string>{"Kessa"};
    };
    for (const auto& samples :
         {std::vector<float>{}, test::joined({test::silence(1), test::whiteNoise(2, 0.08f)})}) {
        const auto transcript = shared->transcribe(samples, "en", supplier);
        EXPECT_EQ(transcript, SpeechTranscript{});
    }
    EXPECT_FALSE(supplierCalled);
}

TEST_F(ParakeetTranscriberTest, LanguageHintIsOneOfTheListedCodes) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"en", "en"},       {"de", "de"},           {"el", "el"},         {"EN", std::nullopt},
        {"", std::nullopt}, {"auto", std::nullopt}, {"ja", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [hint, passed] : cases)
        EXPECT_EQ(ParakeetTranscriber::recognitionLanguage(hint), passed);
    // Any hint still transcribes, with the English model.
    const auto transcript = shared->transcribe(test::speak("Thank you very much."), "de", nullptr);
    EXPECT_LE(test::wordErrorRate("thank you very much", transcript.text), 0.25) << transcript.text;
}

// A product name the dictionary lacks: the call's own terms steer its recognition, and only its.
TEST(ParakeetTranscriberVocabularyTest, UnknownNameIsRecognisedWhileItIsATermAndProposed) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()));
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo));
    ASSERT_TRUE((transcriber.load(), transcriber.boosterReady()));
    const auto samples = test::speak("Open the Zorblax dashboard and check the numbers.", "kal16");

    const auto before = transcriber.transcribe(samples, "en", nullptr);
    EXPECT_EQ(before.text.find("zorblax"), std::string::npos) << before.text;
    EXPECT_TRUE(before.proposals.empty());

    int supplied = 0;
    const std::vector<std::string> terms = {"Anneliese", "Zorblax", "Kubernetes"};
    const auto supplier = [&] {
        ++supplied;
        return terms;
    };
    const auto after = transcriber.transcribe(samples, "en", supplier);
    EXPECT_EQ(supplied, 1);
    const auto words = test::words(after.text);
    const auto at = std::find(words.begin(), words.end(), "zorblax");
    ASSERT_NE(at, words.end()) << after.text;
    const int index = static_cast<int>(at - words.begin());
    EXPECT_LE(test::wordErrorRate("open the zorblax dashboard and check the numbers", after.text), 0.25)
        << after.text;
    ASSERT_EQ(after.proposals.size(), 1u) << "terms never spoken give no proposal";
    EXPECT_EQ(after.proposals[0], (SpeechProposal{"zorblax", "Zorblax", {index, index + 1}}));

    // The terms are gone with the supplier, and with an empty list.
    EXPECT_EQ(transcriber.transcribe(samples, "en", nullptr), before);
    EXPECT_EQ(transcriber.transcribe(samples, "en", [] { return std::vector<std::string>{}; }), before);
}

// The same samples with the same terms give the same transcript whatever was decoded before.
TEST(ParakeetTranscriberVocabularyTest, NoStateCarriesOverFromOneCallToTheNext) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()));
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo), {.decoders = 2});
    ASSERT_TRUE((transcriber.load(), transcriber.boosterReady()));
    const std::vector<std::vector<float>> clips = {
        test::speak("Open the Zorblax dashboard and check the numbers.", "kal16"),
        test::speak(kClips[0].text, kClips[0].voice),
        test::readWav(test::kPackagedRecordings / "librivox" /
                      "sense_and_sensibility_01_austen_64kb-0880.wav"),
    };
    const std::vector<std::vector<std::string>> termLists = {
        {}, {"Zorblax"}, {"Kessa", "Figma", "Anneliese"}};
    // (clip, terms; -1 for no supplier) in an order that changes what came before each.
    const std::pair<int, int> calls[] = {{0, -1}, {0, 1}, {1, 2}, {2, -1}, {0, -1}, {2, 1},  {1, 0},
                                         {0, 2},  {0, 1}, {2, 2}, {1, -1}, {0, 0},  {2, -1}, {1, 2}};
    std::map<std::pair<int, int>, SpeechTranscript> first;
    for (const auto& [clip, terms] : calls) {
        ParakeetTranscriber::TermSupplier supplier;
        if (terms >= 0) supplier = [&termLists, terms] { return termLists[static_cast<size_t>(terms)]; };
        auto transcript = transcriber.transcribe(clips[static_cast<size_t>(clip)], "en", supplier);
        const auto [seen, added] = first.emplace(std::pair(clip, terms), transcript);
        if (!added) {
            EXPECT_EQ(transcript, seen->second) << "clip " << clip << ", terms " << terms;
        }
        // Terms expected for later calls change nothing either.
        transcriber.setVocabulary(termLists[static_cast<size_t>(clip + 1) % termLists.size()]);
    }
    EXPECT_EQ(first.at({0, -1}), first.at({0, 0})) << "no terms is the plain model";
    EXPECT_NE(first.at({0, 1}).text.find("zorblax"), std::string::npos);
    EXPECT_EQ(first.at({0, -1}).text.find("zorblax"), std::string::npos);
    EXPECT_EQ(transcriber.doubleLeases(), 0u);
}

// The booster's proposal puts the term's own spelling over the words the first pass wrote.
TEST(ParakeetTranscriberVocabularyTest, ProposalSpanReadsAsTheTranscriptWords) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()));
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo));
    ASSERT_TRUE((transcriber.load(), transcriber.boosterReady()));
    const auto transcript =
        transcriber.transcribe(test::speak("Please open Zorblax and check the numbers.", "slt"), "en", [] {
            return std::vector<std::string>{"Zorblax", "Nextcloud"};
        });
    const auto words = test::words(transcript.text);
    ASSERT_EQ(transcript.proposals.size(), 1u) << transcript.text;
    const auto& proposal = transcript.proposals[0];
    EXPECT_EQ(proposal.term, "Zorblax");
    EXPECT_EQ(proposal.words.first, 2) << "after \"please open\"";
    ASSERT_LE(static_cast<size_t>(proposal.words.second), words.size());
    std::string span;
    for (int i = proposal.words.first; i < proposal.words.second; ++i)
        span += (span.empty() ? "" : " ") + words[static_cast<size_t>(i)];
    EXPECT_EQ(proposal.span, span) << "the span reads as the transcript's words";
}

TEST_F(ParakeetTranscriberTest, TermsNeverSpokenGiveNoProposals) {
    const std::vector<std::string> terms = {"Zorblax", "Anneliese", "Kubernetes", "Nextcloud"};
    const auto supplier = [&terms] { return terms; };
    shared->setVocabulary(terms);
    shared->waitForVocabulary();
    std::vector<Clip> clips(std::begin(kClips), std::end(kClips));
    // Words that sound close to a term: spotted, then refused by the alignment.
    clips.push_back({"The figures for next month look good.", "awb"});
    clips.push_back({"Put the table in the next room please.", "kal16"});
    for (const auto& clip : clips) {
        const auto transcript = shared->transcribe(test::speak(clip.text, clip.voice), "en", supplier);
        EXPECT_TRUE(transcript.proposals.empty()) << clip.text << " → " << transcript.proposals[0].term;
        EXPECT_LE(test::wordErrorRate(clip.text, transcript.text), 0.34)
            << "general speech with terms standing";
    }
}

TEST_F(ParakeetTranscriberTest, AudioOverThirtySecondsIsNotListenedTo) {
    const auto sentence = test::speak("We moved the Zorblax launch to next month.", "slt");
    std::vector<float> samples;
    while (samples.size() <= 30 * static_cast<size_t>(kSampleRateHz))
        samples = test::joined({samples, sentence, test::silence(0.5)});
    const auto supplier = [] { return std::vector<std::string>{"Zorblax"}; };
    shared->setVocabulary({"Zorblax"});
    shared->waitForVocabulary();
    const auto longOne = shared->transcribe(samples, "en", supplier);
    EXPECT_NE(longOne.text.find("zorblax"), std::string::npos) << "the standing vocabulary still helps";
    EXPECT_TRUE(longOne.proposals.empty());
    EXPECT_FALSE(shared->transcribe(sentence, "en", supplier).proposals.empty()) << "a short one is";
}

TEST(ParakeetTranscriberLoadTest, ConcurrentCallsShareOneLoadAndNeverShareADecoder) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()), false);
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo), {.decoders = 2});
    std::vector<std::vector<float>> audio;
    for (const auto& clip : kClips) audio.push_back(test::speak(clip.text, clip.voice));

    constexpr int kCalls = 6;
    std::vector<SpeechTranscript> results(kCalls);
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kCalls; ++i)
            threads.emplace_back([&, i] {
                try {
                    results[i] = transcriber.transcribe(audio[i % audio.size()], "en", nullptr);
                } catch (...) {
                    ++failures;
                }
            });
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(transcriber.loadCount(), 1);
    EXPECT_LE(transcriber.decoderCount(), 2u);
    EXPECT_EQ(transcriber.doubleLeases(), 0u);
    for (int i = 0; i < kCalls; ++i)
        EXPECT_LE(test::wordErrorRate(kClips[i % audio.size()].text, results[i].text), 0.34)
            << results[i].text;
}

TEST(ParakeetTranscriberLoadTest, CallsWithChangingTermsRunTogether) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()));
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo), {.decoders = 2});
    transcriber.load();
    const auto samples = test::speak("Open the Zorblax dashboard and check the numbers.", "kal16");
    const std::vector<std::vector<std::string>> vocabularies = {
        {"Zorblax"}, {"Zorblax", "Kessa"}, {"Kessa"}, {"Zorblax", "Figma"}};
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < 3; ++c)
            callers.emplace_back([&, c] {
                for (int i = 0; i < 3; ++i) {
                    try {
                        const auto& terms = vocabularies[static_cast<size_t>(c + i) % vocabularies.size()];
                        const auto transcript =
                            transcriber.transcribe(samples, "en", [&terms] { return terms; });
                        if (test::wordErrorRate("open the zorblax dashboard and check the numbers",
                                                transcript.text) > 0.5)
                            ++failures;
                    } catch (...) {
                        ++failures;
                    }
                }
            });
    }
    transcriber.waitForVocabulary();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(transcriber.doubleLeases(), 0u);
    EXPECT_LE(transcriber.decoderCount(), 2u);
    // Terms made ready in the background serve the calls that bring them, and only those.
    transcriber.setVocabulary({"Zorblax"});
    transcriber.waitForVocabulary();
    const size_t builds = transcriber.decoderBuilds();
    EXPECT_NE(transcriber.transcribe(samples, "en", [] { return std::vector<std::string>{"Zorblax"}; })
                  .text.find("zorblax"),
              std::string::npos);
    EXPECT_EQ(transcriber.decoderBuilds(), builds);
    EXPECT_EQ(transcriber.transcribe(samples, "en", nullptr).text.find("zorblax"), std::string::npos);
}

TEST(ParakeetTranscriberLoadTest, FailedLoadIsSharedThenRetriedByTheNextCall) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    ParakeetTranscriber transcriber(LocalModels(home, kRepo));
    const auto speech = test::speak("Hello there.");

    std::vector<std::string> errors(2);
    {
        std::vector<std::jthread> threads;
        for (auto& error : errors)
            threads.emplace_back([&] {
                try {
                    transcriber.transcribe(speech, "en", nullptr);
                } catch (const ParakeetTranscriber::NotInstalled& failure) {
                    error = failure.what();
                }
            });
    }
    for (const auto& error : errors)
        EXPECT_EQ(error, "The speech model is not installed. Menu bar › Install Models.");
    EXPECT_LE(transcriber.loadCount(), 2) << "a caller arriving while the load ran shared it";

    test::installPackagedSpeech(home);
    const int before = transcriber.loadCount();
    EXPECT_LE(test::wordErrorRate("hello there", transcriber.transcribe(speech, "en", nullptr).text), 0.5);
    EXPECT_EQ(transcriber.loadCount(), before + 1);
}

TEST(ParakeetTranscriberLoadTest, MissingVoiceDetectorIsNotInstalled) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    test::installPackagedSpeech(home);
    fs::remove(LocalModels(home, kRepo).vadDirectory() / LocalModels::kVoiceDetectorFile);
    ParakeetTranscriber transcriber(LocalModels(home, kRepo));
    EXPECT_THROW(transcriber.load(), ParakeetTranscriber::NotInstalled);
}

TEST(ParakeetTranscriberLoadTest, BrokenKeywordModelIsLoggedAndRetriedByTheNextLoad) {
    test::TempFolder folder;
    const KessaHome home(folder.path());
    test::installPackagedSpeech(home);
    const fs::path settings = LocalModels(home, kRepo).boosterDirectory() / LocalModels::kBoosterSettingsFile;
    test::writeFile(settings, "{broken");
    test::CapturedLog log;
    ParakeetTranscriber transcriber(LocalModels(home, kRepo));
    transcriber.load();
    EXPECT_FALSE(transcriber.boosterReady());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.rfind("Kessa could not load the keyword model: ", 0) == 0;
    }));

    test::writeFile(settings, VocabularyBooster::defaultSettingsFile());
    EXPECT_FALSE(transcriber.boosterReady()) << "asking does not retry a failed load";
    transcriber.load();
    EXPECT_TRUE(transcriber.boosterReady());
}

}  // namespace
}  // namespace kessa

namespace kessa {
namespace {

TEST(ParakeetTranscriberLongTest, LongRegionsAreCutAtTheQuietestStretchBeforeTheLimit) {
    constexpr size_t kRate = kSampleRateHz;
    auto samples = test::whiteNoise(70, 0.1f);
    // Quiet 100 ms dips; the second of each pair lies before the search window and is passed over.
    for (const double dip : {10.0, 22.0, 30.0, 44.0, 66.0})
        std::fill_n(samples.begin() + static_cast<long>(dip * kRate), kRate / 10, 0.001f);
    const std::vector<SampleRange> regions = {{kRate, 20 * kRate}, {0, samples.size()}};
    const auto pieces = ParakeetTranscriber::utterances(samples, regions, 25 * kRate);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], regions[0]) << "a region within the limit stays whole";
    const double cuts[] = {22.05, 44.05, 66.05};
    for (size_t i = 0; i < std::size(cuts); ++i)
        EXPECT_NEAR(static_cast<double>(pieces[i + 1].end) / kRate, cuts[i], 0.011) << i;
    for (size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].end - pieces[i].begin, 25 * kRate);
        if (i > 1) {
            EXPECT_EQ(pieces[i].begin, pieces[i - 1].end) << "pieces follow without gap";
        }
    }
    EXPECT_EQ(pieces[1].begin, 0u);
    EXPECT_EQ(pieces.back().end, samples.size());

    // Without a quiet stretch the cut still falls within the window.
    const auto even = test::whiteNoise(60, 0.1f, 11);
    for (const auto& piece : ParakeetTranscriber::utterances(even, {{0, even.size()}}, 25 * kRate)) {
        EXPECT_LE(piece.end - piece.begin, 25 * kRate);
        if (piece.end != even.size()) {
            EXPECT_GE(piece.end - piece.begin, 20 * kRate);
        }
    }
}

// Sentences joined without pauses are one voiced region; cut, they give the words the uncut
// decoding gives, give or take one word at each cut.
TEST(ParakeetTranscriberLongTest, WordsAtACutAreNeitherLostNorDoubled) {
    const std::pair<const char*, const char*> sentences[] = {
        {"Please send the quarterly report to the finance team before Friday.", "slt"},
        {"I would like to schedule a meeting with the design team next week.", "slt"},
        {"The weather today is sunny with a light breeze from the west.", "slt"},
        {"Can you remind me to buy milk and bread on the way home?", "slt"},
        {"Let us meet at the station at half past nine.", "slt"},
        {"The children played in the garden until it was dark.", "slt"},
        {"Our new office opens on the third floor next month.", "slt"},
        {"He asked whether the contract had been signed yet.", "slt"},
        {"Turn off the lights when you leave the room.", "slt"},
        {"The train to the airport leaves every twenty minutes.", "slt"},
        {"She wrote a short note and left it on the table.", "slt"},
        {"We need two more chairs for the meeting this afternoon.", "slt"},
    };
    std::vector<float> samples;
    for (const auto& [text, voice] : sentences)
        samples = test::joined({samples, test::withoutSilenceAround(test::speak(text, voice))});
    const auto regions = VoiceDetector().analyse(samples).regions;
    ASSERT_FALSE(regions.empty());
    const auto longest = std::max_element(regions.begin(), regions.end(), [](const auto& a, const auto& b) {
        return a.end - a.begin < b.end - b.begin;
    });
    const size_t limit = static_cast<size_t>(ParakeetTranscriber::kLongestUtteranceSeconds * kSampleRateHz);
    ASSERT_GT(longest->end - longest->begin, limit) << "the joined speech is one long region";
    const auto pieces = ParakeetTranscriber::utterances(samples, regions, limit);
    std::vector<double> cuts;
    for (size_t i = 1; i < pieces.size(); ++i)
        if (pieces[i].begin == pieces[i - 1].end)
            cuts.push_back(static_cast<double>(pieces[i].begin) / kSampleRateHz);
    ASSERT_GE(cuts.size(), 1u);

    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()), false);
    ParakeetTranscriber cutting(LocalModels(KessaHome(folder.path()), kRepo), {.decoders = 1});
    ParakeetTranscriber whole(LocalModels(KessaHome(folder.path()), kRepo),
                              {.decoders = 1, .longestUtteranceSeconds = 1e6});
    const auto cut = cutting.transcribe(samples, "en", nullptr);
    const auto uncut = whole.transcribe(samples, "en", nullptr);
    const auto cutWords = test::words(cut.text), uncutWords = test::words(uncut.text);
    std::string reference;
    for (const auto& [text, voice] : sentences) reference += std::string(text) + " ";
    const auto referenceWords = test::words(reference);
    // Nothing lost or doubled: one word more or less at most at each cut, and no more errors.
    EXPECT_LE(std::max(cutWords.size(), uncutWords.size()) - std::min(cutWords.size(), uncutWords.size()),
              cuts.size());
    EXPECT_LE(editDistance(referenceWords, cutWords), editDistance(referenceWords, uncutWords) + cuts.size())
        << uncut.text << "\n"
        << cut.text;
    // Away from the cuts the words are the same.
    const auto awayFromCuts = [&cuts](const SpeechTranscript& transcript) {
        std::vector<std::string> kept;
        for (const auto& word : transcript.timings)
            if (std::all_of(cuts.begin(), cuts.end(),
                            [&word](double at) { return std::abs((word.start + word.end) / 2 - at) > 2.0; }))
                kept.push_back(word.text);
        return kept;
    };
    EXPECT_EQ(awayFromCuts(cut), awayFromCuts(uncut)) << uncut.text << "\n" << cut.text;
    double previousStart = 0;
    for (const auto& word : cut.timings) {
        EXPECT_GE(word.start, previousStart) << word.text;
        previousStart = word.start;
    }
    EXPECT_NEAR(cut.timings.back().end, uncut.timings.back().end, 0.3) << "times carry the piece's offset";
}

// Four calls at once are served by four decoders side by side, each as it would be alone.
TEST(ParakeetTranscriberLoadTest, ConcurrentCallsRunSideBySideWithTheirLoneResults) {
    test::TempFolder folder;
    test::installPackagedSpeech(KessaHome(folder.path()), false);
    ParakeetTranscriber transcriber(LocalModels(KessaHome(folder.path()), kRepo), {.decoders = 4});
    std::vector<std::vector<float>> audio;
    for (const auto& clip : kClips) audio.push_back(test::speak(clip.text, clip.voice));
    std::vector<SpeechTranscript> alone;
    const auto started = std::chrono::steady_clock::now();
    for (const auto& samples : audio) alone.push_back(transcriber.transcribe(samples, "en", nullptr));
    const auto lone = std::chrono::steady_clock::now() - started;

    // The calls meet in the supplier (no terms: the plain model, as alone), so that they ask for
    // decoders at the same moment. The first round builds the four; the second finds them idle.
    std::vector<SpeechTranscript> together(audio.size());
    const auto round = [&] {
        std::latch met(static_cast<std::ptrdiff_t>(audio.size()));
        const auto supplier = [&met] {
            met.arrive_and_wait();
            return std::vector<std::string>{};
        };
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < audio.size(); ++i)
            threads.emplace_back([&, i] { together[i] = transcriber.transcribe(audio[i], "en", supplier); });
    };
    round();
    EXPECT_EQ(transcriber.decoderCount(), 4u);
    const auto joinedStart = std::chrono::steady_clock::now();
    round();
    const auto concurrent = std::chrono::steady_clock::now() - joinedStart;
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(together[i], alone[i]) << kClips[i].text;
    EXPECT_EQ(transcriber.peakLeases(), 4u) << "the four calls held decoders at the same time";
    EXPECT_EQ(transcriber.doubleLeases(), 0u);
    EXPECT_LE(transcriber.decoderCount(), 4u);
    // Timings go to the report; the benchmark measures the speed-up.
    ::testing::Test::RecordProperty(
        "lone_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(lone).count()));
    ::testing::Test::RecordProperty(
        "concurrent_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(concurrent).count()));
}

}  // namespace
}  // namespace kessa
