// The card service library's call-backs into the service: the reader choices, asked of
// the user when several readers qualify, and the relay of the library's trace lines.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/ui/platform_ui.h"

namespace zelmor {

// Splits `texte` at every `delimiteur` (not empty): two delimiters in a row give an
// empty piece, a delimiter at the end gives no empty last piece, an empty text no piece.
std::vector<std::string> decouperChaine(const std::string& texte, const std::string& delimiteur);

enum class ChoiceKind { Cps, Orvane };

// The dialog line of one candidate ("resource;identifier;holder"): a prefix by the kind
// words found in the resource name, then the identifier and resource (Orvane card) or the
// holder (CPS). A candidate too short for its line is shown whole.
std::string LigneAffichage(ChoiceKind kind, const std::string& candidat);

// One kind of reader choice: its display lines and the reader kept from the last choice,
// which the next dialog of the same kind preselects by its resource name. The first
// dialog preselects the first line; once the kept reader is no longer listed nothing is
// preselected, so that "Ok" (or the headless "accept") never takes another card.
class ReaderChoice {
public:
    explicit ReaderChoice(ChoiceKind kind) : kind_(kind) {}

    // `count` is taken as an unsigned 16-bit number: -1 at once when that is 0 or when
    // `count` is negative; else the lines go to the dialog, and the answer is the chosen
    // index, or -1 when nothing was chosen (the kept reader then stays).
    int choisir(ui::PlatformUi& ui, const char* const* candidats, int count);

    std::vector<std::string> lignes() const;
    // The kept reader's resource name, empty while none is kept.
    std::string choixConserve() const;

private:
    ChoiceKind kind_;
    mutable std::mutex mutex_;
    std::vector<std::string> lignes_;
    std::optional<std::string> choixConserve_; // resource name of the last chosen reader
};

// Where relayed library lines go once the server exists.
class TraceRelay {
public:
    virtual ~TraceRelay() = default;
    // Writes `texte` at `priorite` into the server's current category.
    virtual int tracer(int priorite, const std::string& texte) = 0;
};

// Process-wide targets of the call-backs below: the layer that asks the user, and the
// server once it exists (null before: relayed lines are then dropped).
void DefinirInterfaceChoix(ui::PlatformUi* ui);
void DefinirRelaisTrace(TraceRelay* relay);
// The two process-wide choices (for the tests).
ReaderChoice& ChoixCps();
ReaderChoice& ChoixOrvane();

// The three call-backs handed to LIBKARVO_Init.
int ChoixLecteurCps(const char* const* candidats, int count) noexcept;
int ChoixLecteurOrvane(const char* const* candidats, int count) noexcept;
int RelaisTrace(int priorite, const char* categorie, const char* texte) noexcept;

} // namespace zelmor
