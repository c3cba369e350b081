/*
 * Derives the seal tool's commands and ribbon from the gateway client's by dropping the
 * gateway-only commands and renumbering two others. It then holds one profile for each program.
 * Both profiles are built together on the first ProfileOf call, whichever program asks.
 */
#include "ProgramProfile.h"

#include <algorithm>

namespace qel::desktop::ui {

namespace {

// A linear search over the eight gateway-only identifiers.
bool GatewayOnly(int id)
{
    static constexpr int kGatewayOnly[] = {ID_ESEAL_ADD,   IDC_SETUP,         IDC_SIGN_TIMESTAMP, IDC_IMAGE_ANNOT,
                                           IDC_TEXT_ANNOT, IDC_TEMPLATE_SIGN, IDC_AUTO_VERIFY,    IDC_SIGN_TEMPLATE};
    return std::find(std::begin(kGatewayOnly), std::end(kGatewayOnly), id) != std::end(kGatewayOnly);
}

// Standardization and multipage preview take the seal tool's own identifiers; every other command
// keeps its number.
int SealToolNumber(int id)
{
    switch (id) {
    case IDC_STANDARDIZATION:
        return IDC_STANDARDIZATION_SEAL_TOOL;
    case IDC_PREVIEW_MULTIPAGE:
        return IDC_PREVIEW_MULTIPAGE_SEAL_TOOL;
    default:
        return id;
    }
}

std::vector<CommandInfo> SealToolCommands()
{
    std::vector<CommandInfo> commands;
    for (CommandInfo info : GatewayClientCommands()) {
        if (GatewayOnly(info.id))
            continue;
        info.id = static_cast<CommandId>(SealToolNumber(info.id));
        commands.push_back(info);
    }
    return commands;
}

// Only panel elements are filtered and renumbered; the application, quick-access and look menus
// are copied unchanged.
RibbonLayout SealToolRibbon()
{
    RibbonLayout layout = GatewayClientRibbon();
    for (RibbonCategory &category : layout.categories) {
        for (RibbonPanel &panel : category.panels) {
            std::vector<RibbonElement> kept;
            for (RibbonElement element : panel.elements) {
                if (GatewayOnly(element.id))
                    continue;
                element.id = SealToolNumber(element.id);
                kept.push_back(element);
            }
            panel.elements = std::move(kept);
        }
    }
    return layout;
}

} // namespace

const ProgramProfile &ProfileOf(ProgramKind kind)
{
    // As function-local statics, each profile is built once and shared by every later call.
    static const ProgramProfile gatewayClient{GatewayClientCommands(),
                                              GatewayClientRibbon(),
                                              IDC_STANDARDIZATION,
                                              IDC_PREVIEW_MULTIPAGE,
                                              "当前分辨率",
                                              "UKey序列号：",
                                              false,
                                              "错误消息",
                                              "保存文件(%1)失败!"};
    static const ProgramProfile sealTool{SealToolCommands(),
                                         SealToolRibbon(),
                                         IDC_STANDARDIZATION_SEAL_TOOL,
                                         IDC_PREVIEW_MULTIPAGE_SEAL_TOOL,
                                         "分辨率",
                                         "UKey设备序列号：",
                                         true,
                                         "",
                                         "保存文件(%1)失败!"};
    // Any kind other than sealTool gets the gateway client's profile.
    return kind == ProgramKind::sealTool ? sealTool : gatewayClient;
}

} // namespace qel::desktop::ui
