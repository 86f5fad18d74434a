// What the token requests share about the card-management calls: which answers end a
// request, and the layer's handles released on every path.
#pragma once

#include "cardservice/library/context/nolt_appels.h"

// Any answer but 0 ends a token request, warnings included: the card-management codes
// the requests hand back are those of cards they must not use (a CPS out of its
// validity, an Orvane card in doubt).
inline bool EchecAppel(int code)
{
    return (code & 0xFFFF) != 0;
}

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
