// A generation-2 card recognised, started, and its EF-INFOTECH read into the reader's
// record, as the card start and the session start leave it.
#pragma once

#include <gtest/gtest.h>

#include "cardaccess/cards/families.h"
#include "cardaccess/orvane2/ef_infotech_read.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/ias_selections.h"
#include "cardaccess/orvane2/orvane2_card_start.h"
#include "cardaccess/recognition/recognition.h"
#include "tests/cardaccess/component/card_fixture.h"

class Orvane2CardTest : public CardTest {
protected:
    // Recognition, the card start, and EF-INFOTECH read; the result of the read.
    CodeRetourBrimsel StartCard(const std::string& fixtureOrText)
    {
        Insert(fixtureOrText);
        RegisterAndPowerOn();
        uint8_t state[4] = {};
        EXPECT_EQ(Reconnaissance(num_, atr_, atrLength_, state), 0);
        EXPECT_EQ(state[0], FAMILLE_PUCE_V2);
        EXPECT_EQ(DebutCarteV2(num_), 0);
        const CodeRetourBrimsel read = ReadEfInfotech();
        card_->ClearLog();
        traces_.Clear();
        return read;
    }

    CodeRetourBrimsel ReadEfInfotech()
    {
        ContexteIasLecteur& context = *ContexteIas(num_);
        EXPECT_EQ(SelectionApplicationOrvane(num_), 0);
        EXPECT_EQ(SelectionFichierEFInfotech(num_), 0);
        uint32_t content = 0, templateSize = 0;
        const CodeRetourBrimsel read =
            LectureFichierEFInfotech(num_, context.efInfotech, &content, &templateSize, context.dateMajEfInfotech);
        if ((read & 0xFF) == 0) {
            context.longueurEfInfotech = static_cast<uint16_t>(content - templateSize);
            context.compteurEfInfotech = Reader().compteurEtat;
        }
        return read;
    }

    ContexteIasLecteur& Context() { return *ContexteIas(num_); }

    // The entry named `name` in the reader's region (its tag byte), or null.
    uint8_t* Entry(const char* name)
    {
        ContexteIasLecteur& context = Context();
        for (size_t at = 0; at + 10 <= context.longueurEfInfotech; at += 2u + context.efInfotech[at + 1])
            if (std::memcmp(context.efInfotech + at + 2, name, 8) == 0) return context.efInfotech + at;
        return nullptr;
    }
};
