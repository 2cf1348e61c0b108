// `plumeria full-send (NAME | --all)`: the integrator's "Отправить всё". Marks the scale (by its
// name, host or host:port as `plumeria status` lists them), or every scale, for a full send at
// the next start of the watcher. Only while nobody watches with this data folder: a running
// program keeps the state in memory and would write over the mark; the command says so and
// changes nothing.

#include "core/Delivery/DeliveryEngine.h"
#include "core/Delivery/ScaleState.h"
#include "core/Journal/Journal.h"
#include "core/Settings/Settings.h"
#include "core/Text/Text.h"
#include "platform/Environment.h"
#include "platform/SingleInstance.h"
#include "tool/Args.h"
#include "tool/Commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Plumeria::Tool {
namespace {

constexpr const char* FullSendUsage = "usage: plumeria full-send (NAME | --all)";

bool Names(const TScaleConfig& Scale, const std::string& Wanted)
{
    const std::string Host = Trim(Scale.Host);
    return Wanted == Trim(Scale.Name) || Wanted == Host || Wanted == ScaleDisplayName(Scale) ||
           Wanted == Host + ":" + std::to_string(PortInUse(Scale));
}

} // namespace

int RunFullSend(const TArgs& Args)
{
    TArgReader Reader(Args, {}, {"all"});
    const bool All = Reader.Has("all");
    if (!Reader.Ok() || Reader.Positional().size() != (All ? 0u : 1u)) {
        std::fprintf(stderr, "plumeria full-send: %s\n%s\n",
                     Reader.Ok() ? "name one scale, or give --all" : Reader.Error().c_str(),
                     FullSendUsage);
        return ExitUsage;
    }
    const std::filesystem::path Data = DataFolder();
    if (AcquireDataFolderLock(Data, 0) == TFolderLockResult::flBusy) {
        std::fprintf(stderr,
                     "plumeria full-send: a program is watching with the data folder %s; use "
                     "\"Отправить всё\" in its scales window, or stop it and run this again\n",
                     PathToUtf8(Data).c_str());
        return ExitFailed;
    }
    TLoaderSettings Settings;
    if (!Settings.Load()) {
        std::fprintf(stderr, "plumeria full-send: the settings cannot be read\n");
        return ExitFailed;
    }
    const std::filesystem::path Folder = Data / "scales";
    int Marked = 0;
    for (const TScaleConfig& Scale : Settings.Scales) {
        if (TrimView(Scale.Host).empty() || (!All && !Names(Scale, Reader.Positional()[0])))
            continue;
        TScaleTables Tables;
        std::string Error;
        // A damaged table is read as "send everything" already; it is written whole again.
        ReadScaleTables(Folder, Scale.Id, Tables, Error);
        Tables.FullSendDue = false;
        Tables.AskFullSend("asked with plumeria full-send");
        if (!SaveAcked(Folder, Scale.Id, Tables, Error)) {
            std::fprintf(stderr, "plumeria full-send: %s: %s\n", ScaleDisplayName(Scale).c_str(),
                         Error.c_str());
            return ExitFailed;
        }
        LogInfo("full send to " + ScaleDisplayName(Scale) + " asked with plumeria full-send");
        std::printf("%s: everything goes out at the next start\n", ScaleDisplayName(Scale).c_str());
        ++Marked;
    }
    if (Marked == 0) {
        std::fprintf(stderr, "plumeria full-send: no scale named %s\n",
                     All ? "(any)" : Reader.Positional()[0].c_str());
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace Plumeria::Tool
