/*
 * Builds the simulator for a fixture file from its top-level family key. The cps and orvane
 * families go to their builders, while unknown and mute both become an UnknownCard on the image's
 * atr, and the mute one is silenced. Any other family throws, naming the file.
 */
#include <stdexcept>

#include "tests/sim/card_models.h"

namespace sim {

std::unique_ptr<CardSimulator> LoadCard(const std::string& fixturePath)
{
    const CardImage image = LoadCardImage(fixturePath);
    const std::string family = image.Family();
    if (family == "cps") return MakeCpsCard(image);
    if (family == "orvane1") return MakeOrvane1Card(image);
    if (family == "orvane2") return MakeOrvane2Card(image);
    if (family == "unknown") return std::make_unique<UnknownCard>(image.top.GetHex("atr"));
    if (family == "mute") {
        auto card = std::make_unique<UnknownCard>(image.top.GetHex("atr"));
        card->SetMute(true);
        return card;
    }
    throw std::runtime_error(fixturePath + ": unknown card family '" + family + "'");
}

} // namespace sim
