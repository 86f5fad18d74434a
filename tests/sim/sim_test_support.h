// Helpers the simulator tests share: a fixture card already powered, and the byte
// joins their expected answers and commands are built from.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "tests/sim/card_models.h"

namespace simtest {

// The card of fixture `name`, powered on so that it takes commands at once.
inline std::unique_ptr<sim::CardSimulator> PoweredCard(const std::string& name)
{
    auto card = sim::LoadCard(std::string(CARDSIM_FIXTURE_DIR) + "/" + name);
    card->PowerOn();
    return card;
}

// `data` followed by the status 90 00 of a command that succeeded.
inline sim::Bytes Ok(sim::Bytes data)
{
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

// `head` followed by `tail`: a command header and its data field.
inline sim::Bytes Cat(const sim::Bytes& head, const sim::Bytes& tail)
{
    sim::Bytes out(head.size() + tail.size());
    std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), out.begin()));
    return out;
}

} // namespace simtest
