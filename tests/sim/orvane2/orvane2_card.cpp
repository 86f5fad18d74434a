#include <stdexcept>

#include "tests/sim/card_models.h"

namespace sim {

// Placeholder until this family's simulator lands.
std::unique_ptr<CardSimulator> MakeOrvane2Card(const CardImage& image) {
    throw std::runtime_error(image.sourcePath + ": the orvane2 simulator is not built yet");
}

} // namespace sim
