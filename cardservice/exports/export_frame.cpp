#include "cardservice/exports/export_frame.h"

#include <mutex>

namespace karvo {

namespace {

// Created when the library is loaded, destroyed when it is unloaded.
std::mutex mutexBibliotheque;
thread_local bool dansExport = false;

} // namespace

bool DansExport() noexcept
{
    return dansExport;
}

Verrou::Verrou()
{
    mutexBibliotheque.lock();
    dansExport = true;
}

Verrou::~Verrou()
{
    dansExport = false;
    mutexBibliotheque.unlock();
}

} // namespace karvo
