#include "Kessa/Onboarding/Panels/ModelsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Kessa/Design/Design.h"
#include "Kessa/Design/DesignNode.h"
#include "Kessa/Design/MonoLabel.h"
#include "Kessa/Design/PillButton.h"
#include "Kessa/Design/Theme.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"
#include "KessaCore/Base/Bytes.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa::OnboardingPanels {

using namespace OnboardingTexts;

QWidget* modelsPanel(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("modelsPanel");
    auto* layout = column(widget, 20);
    const auto& language = RewriteModel::named(onboarding.model().settings().languageModelID);
    auto group = [&](const std::string& title, const std::string& detail, std::int64_t bytes) {
        auto* box = new QWidget;
        auto* lines = column(box, 5);
        lines->addWidget(new MonoLabel(q(title), 10.5));
        auto* line = row(10);
        auto* name = text(q(detail), Design::satoshi(15, Design::Weight::medium), Theme::Ink::primary());
        line->addWidget(name, 1);
        // A part with nothing to download has no size to show.
        if (bytes > 0) {
            auto* size = text(q(Bytes::text(bytes)), Design::mono(11), Theme::Ink::tertiary());
            size->setWordWrap(false);
            size->setObjectName("bytes");
            line->addWidget(size, 0, Qt::AlignRight | Qt::AlignBaseline);
        }
        lines->addLayout(line);
        layout->addWidget(box);
    };
    // The sizes of what is still to come: they add up to the step's message and the Models page's button.
    const LocalModels models(onboarding.model().home(), language.repo);
    group("Dictation", dictationModelNames(models), ModelSizes::missingSpeech(models));
    group("Rewriting", language.name, models.languageModelDirectory() ? 0 : language.bytes);
    group("Meetings", "Speaker clustering", ModelSizes::speakers);
    return widget;
}
namespace {

// "Message, Super, Mail and Note": the modes that wait for the language model.
std::string rewritingModes(const KessaModel& model) {
    std::vector<std::string> names;
    for (const Mode& mode : model.modes())
        if (usesLanguageModel(mode.preset)) names.push_back(mode.name);
    std::string joined;
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0) joined += index + 1 == names.size() ? " and " : ", ";
        joined += names[index];
    }
    return joined;
}

QWidget* readyLine(const QString& said) {
    auto* widget = new QWidget;
    auto* line = row(8);
    widget->setLayout(line);
    line->addStretch();
    line->addWidget(new DesignNode(7, false));
    auto* label = text(said, Design::satoshi(13, Design::Weight::medium), Theme::Ink::primary());
    label->setWordWrap(false);
    line->addWidget(label);
    line->addStretch();
    return widget;
}

}  // namespace

QWidget* modelsUnder(OnboardingModel& onboarding) {
    auto* widget = new QWidget;
    widget->setObjectName("modelsUnder");
    auto* layout = column(widget, 10);
    const Engines::Status& status = onboarding.engineStatus();
    using Kind = Engines::Status::Kind;
    auto centred = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        return label;
    };
    // Dictation needs only the speech models: the language model is offered beside it.
    if (onboarding.models().speechReady && status.kind != Kind::ready) {
        layout->addWidget(readyLine("Ready for dictation on this computer."));
        const std::string modes = rewritingModes(onboarding.model());
        if (status.kind == Kind::loading) {
            centred(text("The language model is loading.", Design::satoshi(12.5, Design::Weight::regular),
                         Theme::Ink::secondary()));
            return widget;
        }
        // The failure takes the line that says which modes wait, so that the area keeps below the sphere.
        if (status.kind == Kind::failed) {
            centred(warning(status.message))
                ->setToolTip(q((modes.empty() ? std::string("Rewriting") : modes) +
                               " rewrite with the language model and wait for it."));
        } else {
            auto* needs =
                centred(text(q((modes.empty() ? std::string("Rewriting") : modes) +
                               " rewrite with the language model and wait for it."),
                             Design::satoshi(12.5, Design::Weight::regular), Theme::Ink::tertiary()));
            needs->setObjectName("rewritingNeeds");
        }
        auto* again =
            pill(status.kind == Kind::failed ? "Try again" : "Download the language model", false, false);
        onClick(again, onboarding, [](OnboardingModel& model) { model.installModels(); });
        layout->addWidget(again, 0, Qt::AlignHCenter);
        return widget;
    }
    switch (status.kind) {
        case Kind::installing: {
            auto* percent =
                centred(text(q(std::to_string(Engines::Status::wholePercent(status.fraction)) + "%"),
                             Design::mono(13), Theme::Ink::primary()));
            percent->setObjectName("percent");
            centred(text(q(status.step), Design::satoshi(12.5, Design::Weight::regular),
                         Theme::Ink::secondary()));
            break;
        }
        case Kind::failed: {
            centred(warning(status.message));
            auto* again = pill("Try again", false, false);
            onClick(again, onboarding, [](OnboardingModel& model) { model.installModels(); });
            layout->addWidget(again, 0, Qt::AlignHCenter);
            break;
        }
        case Kind::missing: {
            auto* download = pill("Download the models", true, false);
            onClick(download, onboarding, [](OnboardingModel& model) { model.installModels(); });
            layout->addWidget(download, 0, Qt::AlignHCenter);
            break;
        }
        case Kind::loading:
            layout->addWidget(text("On this computer, loading.", Design::satoshi(13, Design::Weight::regular),
                                   Theme::Ink::secondary()),
                              0, Qt::AlignHCenter);
            break;
        case Kind::ready:
            layout->addWidget(readyLine("Ready on this computer."));
            break;
    }
    return widget;
}

}  // namespace kessa::OnboardingPanels
