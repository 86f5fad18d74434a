/*
 * Keeps a test's table in an atomic pointer; Nolt returns it when one is set, else the layer's own
 * table.
 */
#include "cardservice/library/context/nolt_appels.h"

#include <atomic>

namespace {

std::atomic<const NoltAppels*> appelsInstalles{nullptr};

} // namespace

const NoltAppels& Nolt()
{
    const NoltAppels* installes = appelsInstalles.load();
    return installes != nullptr ? *installes : NoltAppelsReels();
}

void InstallerNoltPourTests(const NoltAppels* appels)
{
    appelsInstalles.store(appels);
}
