#include "Kessa/Engines/LanguageModel/LanguageModelRewriter.h"

#include <algorithm>

#include "Kessa/Engines/LanguageModel/Qwen3LanguageModel.h"
#include "KessaCore/Pipeline/PromptCache.h"
#include "KessaCore/Pipeline/ResponseParser.h"

namespace kessa {

namespace {

const std::string& openingTag() {
    static const std::string opening = "<" + std::string(LanguageModelRewriter::kResponseTag) + ">";
    return opening;
}

std::string closingTag() {
    return "</" + std::string(LanguageModelRewriter::kResponseTag) + ">";
}

std::string trimmedHorizontally(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

struct LanguageModelRewriter::Loaded {
    explicit Loaded(std::unique_ptr<LanguageModel> loadedModel) : model(std::move(loadedModel)) {}

    std::unique_ptr<LanguageModel> model;
    std::mutex container;  // one model operation at a time; guards the three fields below
    std::string instructions;
    std::vector<int32_t> tokens;
    std::unique_ptr<TokenCache> cache;
};

LanguageModelRewriter::LanguageModelRewriter(Loader loader) : loader_(std::move(loader)) {
    if (!loader_)
        loader_ = [](const std::filesystem::path& folder) -> std::unique_ptr<LanguageModel> {
            return Qwen3LanguageModel::load(folder);
        };
}

LanguageModelRewriter::~LanguageModelRewriter() = default;

std::string LanguageModelRewriter::modelID() const {
    std::lock_guard guard(lock_);
    return loaded_ ? loadedID_ : "";
}

bool LanguageModelRewriter::isReady() const {
    std::lock_guard guard(lock_);
    return loaded_ != nullptr;
}

void LanguageModelRewriter::load(const std::filesystem::path& folder, const std::string& modelID) {
    std::shared_future<std::shared_ptr<Loaded>> task;
    uint64_t serial;
    int64_t noted;
    {
        std::lock_guard guard(lock_);
        if (loading_ && loading_->id == modelID) {
            task = loading_->task;
            serial = loading_->serial;
        } else {
            std::shared_ptr<Loaded> adopted = loadedID_ == modelID ? loaded_ : nullptr;
            Loader loader = loader_;
            task = std::async(std::launch::async, [adopted, loader, folder]() -> std::shared_ptr<Loaded> {
                       if (adopted) return adopted;
                       return std::make_shared<Loaded>(loader(folder));
                   }).share();
            serial = ++loadSerial_;
            loading_ = Loading{modelID, task, serial};
        }
        noted = generation_;
    }
    std::shared_ptr<Loaded> result;
    std::exception_ptr failure;
    try {
        result = task.get();
    } catch (...) {
        failure = std::current_exception();
    }
    bool installed = false;
    {
        std::lock_guard guard(lock_);
        if (!failure && generation_ == noted) {
            loaded_ = result;
            loadedID_ = modelID;
            installed = true;
        }
        if (loading_ && loading_->serial == serial) loading_.reset();
    }
    if (failure) std::rethrow_exception(failure);
    if (!installed) throw Cancellation();
}

void LanguageModelRewriter::unload() {
    std::shared_ptr<Loaded> released;
    {
        std::lock_guard guard(lock_);
        released = std::move(loaded_);
        loaded_.reset();
        ++generation_;
    }
    // The model, its mapped weights and its cache go once no running operation holds them; here,
    // outside the lock, when this was the last holder.
}

std::shared_ptr<LanguageModelRewriter::Loaded> LanguageModelRewriter::currentLoaded() const {
    std::lock_guard guard(lock_);
    if (!loaded_) throw Error(kNotLoaded);
    return loaded_;
}

std::vector<int32_t> LanguageModelRewriter::chatInput(Loaded& loaded, const RewriteRequest& prompt) const {
    return loaded.model->chatTokens(prompt.system, prompt.message);
}

int LanguageModelRewriter::tokenBudget(size_t messageBytes) {
    return messageBytes > 63 ? int(messageBytes / 2 + 64) : 96;
}

void LanguageModelRewriter::warm(const std::string& instructions) {
    const std::shared_ptr<Loaded> loaded = currentLoaded();
    const std::vector<int32_t> input = chatInput(*loaded, {instructions, kWarmUpMessage});
    std::lock_guard container(loaded->container);
    if (loaded->instructions == instructions) return;  // already warm
    std::unique_ptr<TokenCache> cache = loaded->model->newCache();
    loaded->model->prefill(input, *cache);
    const int kept = rollBack(cache.get(), int(input.size()));
    loaded->instructions = instructions;
    loaded->tokens.assign(input.begin(), input.begin() + kept);
    loaded->cache = std::move(cache);
}

std::string LanguageModelRewriter::rewrite(const RewriteRequest& request, std::stop_token cancel) {
    const std::shared_ptr<Loaded> loaded = currentLoaded();
    std::vector<int32_t> prompt = chatInput(*loaded, request);
    const int budget = tokenBudget(request.message.size());

    std::lock_guard container(loaded->container);
    if (cancel.stop_requested()) throw Cancellation();
    LanguageModel& model = *loaded->model;
    // The answer's opening tag is part of the prompt, so the first generated text is the answer itself.
    const std::vector<int32_t> opening = model.encode(openingTag());
    prompt.insert(prompt.end(), opening.begin(), opening.end());

    std::unique_ptr<TokenCache> fresh = model.newCache();
    TokenCache* cache = fresh.get();
    const bool useStored =
        loaded->instructions == request.system && loaded->cache && loaded->cache->canTrim();
    int kept = 0;
    if (useStored) {
        cache = loaded->cache.get();
        kept = rollBack(cache, PromptCache::reusableTokens(loaded->tokens, prompt));
        loaded->tokens.resize(size_t(kept));
    }
    const std::vector<int32_t> feed(prompt.begin() + kept, prompt.end());

    const std::string closing = closingTag();
    std::string reply;
    GenerationEnd end;
    try {
        end = model.generate(feed, *cache, budget, [&](int32_t, const std::string& text) {
            if (cancel.stop_requested()) return false;
            reply += text;
            return reply.find(closing) == std::string::npos;
        });
    } catch (...) {
        // Whatever the failed step wrote goes, so the stored cache still holds what its tokens name.
        if (useStored) rollBack(cache, kept);
        throw;
    }
    if (useStored) rollBack(cache, kept);
    if (cancel.stop_requested()) throw Cancellation();

    const std::string trimmed = trimmedHorizontally(reply);
    const std::string body = trimmed.starts_with(openingTag()) ? trimmed.substr(openingTag().size()) : reply;
    return ResponseParser::closed(openingTag() + body, end == GenerationEnd::endOfTurn, kResponseTag);
}

int LanguageModelRewriter::controlTokenCount(const RewriteRequest& request) {
    const std::shared_ptr<Loaded> loaded = currentLoaded();
    const std::vector<int32_t> input = chatInput(*loaded, request);
    std::lock_guard container(loaded->container);
    std::vector<int32_t> markers;
    for (const char* marker : {"<|im_start|>", "<|im_end|>"})
        if (auto id = loaded->model->tokenId(marker)) markers.push_back(*id);
    return int(std::count_if(input.begin(), input.end(), [&](int32_t token) {
        return std::find(markers.begin(), markers.end(), token) != markers.end();
    }));
}

std::optional<LanguageModelRewriter::CacheState> LanguageModelRewriter::cacheState() const {
    std::shared_ptr<Loaded> loaded;
    {
        std::lock_guard guard(lock_);
        loaded = loaded_;
    }
    if (!loaded) return std::nullopt;
    std::lock_guard container(loaded->container);
    return CacheState{loaded->instructions, loaded->tokens, loaded->cache ? loaded->cache->size() : -1};
}

}  // namespace kessa
