// A titled block of a page: an optional header (caption, info button, accessory at the right end)
// over a body that is either the content as given or the content stacked inside an 18-point card.
// Without a title there is no header at all, whatever info text or accessory is passed.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kessa {

class InfoButton;
class MonoLabel;
class OrletBackground;

class OrletSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderSpacing = 10;
    static constexpr qreal kCardRadius = 18;

    // The section takes ownership of the accessory and the content widgets.
    OrletSection(std::optional<QString> title, std::optional<QString> info, bool grouped, QWidget* accessory,
                 std::vector<QWidget*> content, QWidget* parent = nullptr);
    OrletSection(std::optional<QString> title, std::optional<QString> info, bool grouped,
                 std::vector<QWidget*> content, QWidget* parent = nullptr);

    // Null when the section has no header, or no info button in it.
    QWidget* header() const { return header_; }
    InfoButton* infoButton() const { return infoButton_; }
    MonoLabel* caption() const { return caption_; }
    // The card of a grouped section, null otherwise.
    OrletBackground* card() const { return card_; }

private:
    QWidget* header_ = nullptr;
    MonoLabel* caption_ = nullptr;
    InfoButton* infoButton_ = nullptr;
    OrletBackground* card_ = nullptr;
};

}  // namespace kessa
