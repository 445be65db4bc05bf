#include "Kessa/Engines/Speech/SphinxDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "KessaCore/Base/Error.h"

namespace kessa {

namespace {

struct NgramModelDeleter {
    void operator()(ngram_model_t* model) const { ngram_model_free(model); }
};
using NgramModel = std::unique_ptr<ngram_model_t, NgramModelDeleter>;

const Error kNotLoaded("The speech model could not be loaded.");

}  // namespace

std::string spokenWord(const std::string& text) {
    // Keyword detections come with a trailing space.
    const size_t first = text.find_first_not_of(' ');
    const std::string decoderWord = first == std::string::npos
                                        ? std::string()
                                        : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (decoderWord.empty() || decoderWord[0] == '<' || decoderWord[0] == '[' ||
        decoderWord.rfind("++", 0) == 0)
        return {};
    const size_t variant = decoderWord.find('(');
    if (variant != std::string::npos && variant > 0 && decoderWord.back() == ')')
        return decoderWord.substr(0, variant);
    return decoderWord;
}

SphinxDecoder::SphinxDecoder(const Options& options) {
    // The library's log is one process-wide stream; a "-logfn" per decoder would reopen it under
    // decoders running on other threads. It is switched off once instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    // Keeping silence in place keeps word times true to the samples.
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", options.acousticModel.c_str(), "-dict",
                          options.dictionary.c_str(), "-remove_silence", "no", "-bestpath", "yes", nullptr);
    if (!config_) throw kNotLoaded;
    decoder_ = ps_init(config_);
    if (!decoder_) {
        cmd_ln_free_r(config_);
        throw kNotLoaded;
    }
    if (!options.languageModel) return;

    logmath_t* logmath = ps_get_logmath(decoder_);
    NgramModel general(ngram_model_read(config_, options.languageModel->c_str(), NGRAM_AUTO, logmath));
    if (!general) {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
        throw kNotLoaded;
    }
    NgramModel search;
    if (options.termsModel) {
        NgramModel terms(ngram_model_read(config_, options.termsModel->c_str(), NGRAM_ARPA, logmath));
        if (terms) {
            ngram_model_t* models[] = {general.get(), terms.get()};
            char generalName[] = "general", termsName[] = "terms";
            char* names[] = {generalName, termsName};
            const float32 weights[] = {1.0f - kTermsModelWeight, kTermsModelWeight};
            // The set and the decoder each keep references of their own; ours are dropped on return.
            search.reset(ngram_model_set_init(config_, models, names, weights, 2));
        }
    }
    if (!search) search.reset(ngram_model_retain(general.get()));
    if (ps_set_lm(decoder_, "lm", search.get()) < 0 || ps_set_search(decoder_, "lm") < 0) {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
        throw kNotLoaded;
    }
    hasLanguageModel_ = true;
}

SphinxDecoder::~SphinxDecoder() {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

bool SphinxDecoder::addWord(const std::string& word, const std::string& phones) {
    if (hasLanguageModel_) return false;
    return ps_add_word(decoder_, word.c_str(), phones.c_str(), FALSE) >= 0;
}

bool SphinxDecoder::hasWord(const std::string& word) const {
    char* phones = ps_lookup_word(decoder_, word.c_str());
    const bool known = phones != nullptr;
    ckd_free(phones);
    return known;
}

bool SphinxDecoder::useKeywords(const std::filesystem::path& keywordFile) {
    return ps_set_kws(decoder_, kKeywordSearch, keywordFile.c_str()) >= 0 &&
           ps_set_search(decoder_, kKeywordSearch) >= 0;
}

bool SphinxDecoder::useGrammar(const std::string& jsgf) {
    return ps_set_jsgf_string(decoder_, kGrammarSearch, jsgf.c_str()) >= 0 &&
           ps_set_search(decoder_, kGrammarSearch) >= 0;
}

bool SphinxDecoder::useSearch(const char* name) {
    return ps_set_search(decoder_, name) >= 0;
}

SphinxDecoder::Utterance SphinxDecoder::decode(const int16_t* pcm, size_t count) {
    Utterance utterance;
    // The decoder's own front end keeps state from one utterance to the next, so the same samples
    // would decode differently after other ones. A front end of its own per utterance is cheap.
    std::unique_ptr<fe_t, int (*)(fe_t*)> frontEnd(fe_init_auto_r(config_), fe_free);
    if (!frontEnd) return utterance;
    size_t remaining = count;
    int32 frames = 0;
    fe_process_frames(frontEnd.get(), nullptr, &remaining, nullptr, &frames, nullptr);
    const int32 capacity = frames + 1;  // the end of the utterance may give one more
    std::unique_ptr<void, void (*)(void*)> cepstra(
        ckd_calloc_2d(static_cast<size_t>(capacity), static_cast<size_t>(fe_get_output_size(frontEnd.get())),
                      sizeof(mfcc_t)),
        ckd_free_2d);
    auto** rows = static_cast<mfcc_t**>(cepstra.get());
    if (fe_start_utt(frontEnd.get()) < 0) return utterance;
    const int16* samples = pcm;
    remaining = count;
    frames = capacity;
    fe_process_frames(frontEnd.get(), &samples, &remaining, rows, &frames, nullptr);
    int32 last = 0;
    if (frames < capacity) fe_end_utt(frontEnd.get(), rows[frames], &last);
    frames += last;
    if (ps_start_utt(decoder_) < 0) return utterance;
    if (frames > 0) ps_process_cep(decoder_, rows, frames, FALSE, TRUE);
    ps_end_utt(decoder_);
    utterance.frames = ps_get_n_frames(decoder_);
    int32 score = 0;
    if (!ps_get_hyp(decoder_, &score)) return utterance;
    utterance.hasHypothesis = true;
    logmath_t* logmath = ps_get_logmath(decoder_);
    // Path scores are kept shifted down by ten bits (senone score scaling).
    utterance.score = logmath_log_to_ln(logmath, score) * kScoreScale;
    for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
        const std::string word = spokenWord(ps_seg_word(segment));
        if (word.empty()) continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        int32 acoustic = 0, language = 0, backoff = 0;
        const int32 posterior = ps_seg_prob(segment, &acoustic, &language, &backoff);
        utterance.words.push_back({word, startFrame * kFrameSeconds, (endFrame + 1) * kFrameSeconds,
                                   std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0)});
    }
    return utterance;
}

}  // namespace kessa
