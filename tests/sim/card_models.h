// Builders of each card family's simulator from its card image.
#pragma once

#include <memory>

#include "tests/sim/card_image.h"
#include "tests/sim/card_simulator.h"

namespace sim {

std::unique_ptr<CardSimulator> MakeCpsCard(const CardImage& image);     // tests/sim/cps/
std::unique_ptr<CardSimulator> MakeOrvane1Card(const CardImage& image); // tests/sim/orvane1/
std::unique_ptr<CardSimulator> MakeOrvane2Card(const CardImage& image); // tests/sim/orvane2/

} // namespace sim
