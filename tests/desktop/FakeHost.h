// The window side of the gateway client as tests script it: seal pictures
// written as they come with icons made up, PIN dialogs answered from a
// table, and a log of what the window was asked to do.
#pragma once

#include "desktop/logic/gateway/GatewayClient.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qel::desktop::test {

// Pictures are written as they come; the icon is a 96 x 96 square unless
// the picture is the text "no picture".
struct FakeImaging : SealImaging {
    bool WriteTransparentPng(const std::vector<unsigned char> &picture, const std::filesystem::path &path) override
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(picture.data()), static_cast<std::streamsize>(picture.size()));
        return true;
    }
    std::optional<SealIcon> MakeIcon(const std::filesystem::path &png, int width, int height) override
    {
        std::ifstream in(png, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (!in || bytes.str() == "no picture")
            return std::nullopt;
        return SealIcon{width, height, std::vector<unsigned char>(size_t(width) * height * 4, 0xFF)};
    }
};

// Both hosts of the gateway client: answers PIN dialogs from a table of
// serial -> PIN ("" cancels) and logs what the window was asked to do.
struct FakeHost : GatewayClientHost, SealWindowHost {
    std::map<std::string, std::string> pins;
    bool loginSucceeds = true;
    std::vector<std::string> log;
    std::vector<std::string> warnings;
    std::vector<std::string> offered; // the keys offered for another PIN dialog

    void Warn(const std::string &caption, const std::string &text) override
    {
        warnings.push_back(caption + "|" + text);
    }
    bool AskLogin(GatewayLogin &) override
    {
        log.push_back("login dialog");
        return loginSucceeds;
    }
    std::optional<UnlockedSeal> AskUnlock(SealKeys &keys, const std::string &serial,
                                          const std::string &caption) override
    {
        log.push_back("pin " + serial + " " + caption);
        const std::string pin = pins.count(serial) ? pins[serial] : "";
        if (pin.empty())
            return std::nullopt;
        return keys.Unlock(serial, pin).seal;
    }
    void AskPinChange(SealKeys &, const std::string &serial, const std::string &) override
    {
        log.push_back("pin change " + serial);
    }
    void ShowProgress(bool show) override { log.push_back(show ? "progress on" : "progress off"); }
    void ToggleSealPane() override { log.push_back("toggle pane"); }
    void BringToFront() override { log.push_back("front"); }
    void SealInserted(std::shared_ptr<const SealListItem> item) override
    {
        log.push_back("inserted " + std::string(item->info.sn));
    }
    void SealRemoved(const std::string &serial) override { log.push_back("removed " + serial); }
    void SealsCleared() override { log.push_back("cleared"); }
    void OfferLockedKeys(const std::vector<std::string> &serials) override { offered = serials; }
};

} // namespace qel::desktop::test
