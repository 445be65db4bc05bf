#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

const std::vector<RewriteModel>& RewriteModel::all() {
    static const std::vector<RewriteModel> models{
        {"qwen3-0.6b", "mlx-community/Qwen3-0.6B-4bit", "Qwen3 0.6B", "Fast: about 0.3 s per rewrite.",
         335'000'000},
        {"qwen3-4b-instruct-2507", "mlx-community/Qwen3-4B-Instruct-2507-4bit", "Qwen3 4B Instruct",
         "More careful with Mail and Note: about 1.1 s per rewrite.", 2'100'000'000},
    };
    return models;
}

const RewriteModel& RewriteModel::fast() {
    return all()[0];
}
const RewriteModel& RewriteModel::careful() {
    return all()[1];
}

const RewriteModel& RewriteModel::named(std::string_view id) {
    for (const RewriteModel& model : all())
        if (model.id == id) return model;
    return fast();
}

}  // namespace kessa
