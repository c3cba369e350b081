// What the widget tests share: a scripted prompter in place of message
// boxes, and help for dialogs that run modally.
#pragma once

#include "Prompter.h"
#include "SignatureSlot.h"
#include "Utf8Text.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace desktop::test {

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
    CopyToField(slot.name, name);
    slot.page = page;
    slot.rect = rect;
    SetSlotWord(slot, SlotWord::inUse, 1);
    return slot;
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

} // namespace desktop::test
