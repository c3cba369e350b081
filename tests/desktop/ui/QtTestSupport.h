// What the widget tests share: a scripted prompter in place of message
// boxes, and help for dialogs that run modally.
#pragma once

#include "desktop/ui/dialogs/Prompter.h"
#include "desktop/logic/seals/SealList.h"
#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qel::desktop::test {

struct ScriptedPrompter : ui::Prompter {
    struct Asked {
        Icon icon;
        QString caption, text;
        Buttons buttons;
    };
    std::vector<Asked> asked;
    std::deque<Answer> answers; // given in order; none left: OK, or No for questions

    Answer Ask(QWidget *, Icon icon, const QString &caption, const QString &text, Buttons buttons) override
    {
        asked.push_back({icon, caption, text, buttons});
        if (!answers.empty()) {
            Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == Buttons::ok ? Answer::ok : Answer::no;
    }

    QString LastText() const { return asked.empty() ? QString() : asked.back().text; }
};

// An in-use slot of a signature table.
inline sign_info TableSlot(const char *name, int page, velinm_rect rect = {10.4f, 20.5f, 110.49f, 120.51f})
{
    sign_info slot{};
    qel::wire::copy_to_field(slot.name, name);
    slot.page = page;
    slot.rect = rect;
    SetSlotWord(slot, SlotWord::inUse, 1);
    return slot;
}

// A seal list entry of a key whose icon is the picture.
inline std::shared_ptr<SealListItem> ListedSeal(const char *serial, const QString &name, const QImage &picture)
{
    auto seal = std::make_shared<SealListItem>();
    seal->displayName = name.toStdString();
    qel::wire::copy_to_field(seal->info.sn, serial);
    qel::wire::copy_to_field(seal->info.sealName, seal->displayName);
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    seal->icon.width = argb.width();
    seal->icon.height = argb.height();
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = argb.constScanLine(y);
        seal->icon.bgra.insert(seal->icon.bgra.end(), row, row + argb.width() * 4);
    }
    return seal;
}

// Runs work on the next modal widget as soon as it shows (polled from the
// event loop that the modal dialog runs).
inline void WhenModalShows(std::function<void(QWidget *)> work)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            work(modal);
        }
    });
    poll->start(10);
}

// Answers the modal widgets that show from now on, one step each, in the
// order they show; the steps outlive the test only while none is left.
class ModalScript : public QObject {
public:
    explicit ModalScript(std::deque<std::function<void(QWidget *)>> steps) : steps_(std::move(steps))
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == last_ || steps_.empty())
                return;
            last_ = modal;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step(modal);
        });
        poll_.start(10);
    }
    size_t Left() const { return steps_.size(); }

private:
    std::deque<std::function<void(QWidget *)>> steps_;
    QPointer<QWidget> last_;
    QTimer poll_;
};

} // namespace qel::desktop::test
