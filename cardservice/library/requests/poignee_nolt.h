// What the token requests share about the card-management calls: the layer's handles
// released on every path. A call ends a request only when EchecNolt says it failed: a
// warning (0xA200-0xA2FF) is a call that did its work, such as a CPS read that
// succeeded on its retry after a terminal reboot; one that came without its data still
// ends the request with the read's own code.
#pragma once

#include "cardservice/library/context/nolt_appels.h"

// A handle of the layer, released when it goes out of scope.
class PoigneeNolt {
public:
    explicit PoigneeNolt(const NoltAppels& appels) : appels_(appels) {}
    ~PoigneeNolt() { Liberer(); }
    PoigneeNolt(const PoigneeNolt&) = delete;
    PoigneeNolt& operator=(const PoigneeNolt&) = delete;

    // Where the call writes the handle.
    int* Adresse() { return &numero_; }
    void Liberer()
    {
        if (numero_ != 0) appels_.LibererRessource(numero_);
        numero_ = 0;
    }

private:
    const NoltAppels& appels_;
    int numero_ = 0;
};
