// What the configuration page reads and turns of the update checker, behind one small interface so
// the page can be shown with a scripted one. ControllerUpdateSwitches is the shell's controller.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

namespace kessa {

class UpdateController;

class UpdateSwitches : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::system_clock;

    explicit UpdateSwitches(QObject* parent = nullptr) : QObject(parent) {}

    virtual bool isChecking() const = 0;
    virtual bool canCheck() const = 0;
    virtual std::optional<Clock::time_point> lastCheck() const = 0;
    virtual bool checksAutomatically() const = 0;
    virtual void setChecksAutomatically(bool on) = 0;
    virtual bool installsAutomatically() const = 0;
    virtual void setInstallsAutomatically(bool on) = 0;
    virtual void checkForUpdates() = 0;

  signals:
    // Any of the values above changed.
    void changed();
};

// The shell's update controller seen through UpdateSwitches; reads as not checking once it is gone.
class ControllerUpdateSwitches : public UpdateSwitches {
    Q_OBJECT

  public:
    explicit ControllerUpdateSwitches(UpdateController* controller, QObject* parent = nullptr);

    bool isChecking() const override;
    bool canCheck() const override;
    std::optional<Clock::time_point> lastCheck() const override;
    bool checksAutomatically() const override;
    void setChecksAutomatically(bool on) override;
    bool installsAutomatically() const override;
    void setInstallsAutomatically(bool on) override;
    void checkForUpdates() override;

  private:
    QPointer<UpdateController> controller_;
};

}  // namespace kessa
