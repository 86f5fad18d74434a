// Reader candidates: the readers that may hold the card the selection looks for, from
// the PC/SC readers that the card-management layer lists and from the couplers of the
// reader-access manager kept in the context.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cardservice/library/context/libkarvo_context.h"

// Reader resource name → display text ("identifier;name", filled by the selection).
// std::string compares byte by byte as unsigned characters: the order is byte-wise.
using ListeCandidats = std::map<std::string, std::string>;

// One terminal (coupler) of the reader-access manager, kept in the context.
struct CoupleurTorvex {
    char NomRessource[9];   // at most 8 characters and a zero
    std::uint8_t PortCom;   // the terminal's communication port
    std::uint8_t typeCanal; // 1: the channel on which a CPS coupler is accepted
    std::uint8_t pad;
    std::uint8_t lad;
    char alias[256]; // the other resources of the terminal, ","-joined, at most 255
};

// Candidates for the CPS among the kept couplers (name pattern and channel type 1).
// Returns 0, or 2 for a null context.
LibKarvoErrorCode TorvexGetCpsRessources(LibKarvoContext* contexte, ListeCandidats& liste);

// Candidates for the Orvane card among the kept couplers: with MASK_SANS_CPS set every
// coupler of an Orvane name pattern, otherwise only those on the port of the kept CPS
// coupler (none when the kept CPS reader is no coupler). Returns 0, or 2.
LibKarvoErrorCode TorvexGetOrvaneRessources(LibKarvoContext* contexte, ListeCandidats& liste);

// The PC/SC readers in which the card-management layer recognised a CPS (resp. an
// Orvane card). Returns 0; 256 when the reader list failed while reporting readers; 2
// for a null context.
LibKarvoErrorCode PcscGetCpsRessources(LibKarvoContext* contexte, ListeCandidats& liste);
LibKarvoErrorCode PcscGetOrvaneRessources(LibKarvoContext* contexte, ListeCandidats& liste);

// True when a kept CPS coupler (name pattern, channel type 1) has a name containing
// `nom`: the kept CPS reader is then on the manager, and so is its Orvane card.
bool EstCoupleurCps(const LibKarvoContext* contexte, const char* nom);
