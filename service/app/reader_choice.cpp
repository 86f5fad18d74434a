#include "service/app/reader_choice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace zelmor {
namespace {

// Longest candidate text the library hands over, in characters.
constexpr std::size_t kMaxCandidat = 255;

struct KindTable {
    int dialog;
    const char* caption;
    const char* label;
    std::vector<const char*> words; // searched in the resource name, in this order
};

const KindTable& Table(ChoiceKind kind)
{
    static const KindTable cps{100, "Lecteur CPS", "Choix du lecteur de la CPS", {"EP_CPS", "ep_cps", "CPS", "cps"}};
    static const KindTable orvane{
        101,
        "Lecteur carte Orvane",
        "Choix du lecteur Orvane",
        {"EP_ORV", "ep_orv", "LOG_MO", "Log_MO", "Log_mo", "log_mo", "ORVANE", "Orvane", "orvane"}};
    return kind == ChoiceKind::Cps ? cps : orvane;
}

std::string Prefixe(ChoiceKind kind, const std::string& ressource)
{
    for (const char* word : Table(kind).words)
        if (ressource.find(word) != std::string::npos) return "Lecteur TL: ";
    return "Lecteur PC/SC: ";
}

std::atomic<ui::PlatformUi*> g_ui{nullptr};
std::atomic<TraceRelay*> g_relay{nullptr};

int Choisir(ReaderChoice& choice, const char* const* candidats, int count) noexcept
{
    ui::PlatformUi* layer = g_ui.load();
    if (layer == nullptr) return -1;
    try {
        return choice.choisir(*layer, candidats, count);
    } catch (...) {
        return -1;
    }
}

} // namespace

std::vector<std::string> decouperChaine(const std::string& texte, const std::string& delimiteur)
{
    std::vector<std::string> pieces;
    if (delimiteur.empty()) {
        if (!texte.empty()) pieces.push_back(texte);
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t found; (found = texte.find(delimiteur, start)) != std::string::npos;
         start = found + delimiteur.size())
        pieces.push_back(texte.substr(start, found - start));
    if (start < texte.size()) pieces.push_back(texte.substr(start));
    return pieces;
}

std::string LigneAffichage(ChoiceKind kind, const std::string& candidat)
{
    const auto pieces = decouperChaine(candidat, ";");
    if (pieces.size() < 2) return candidat;
    if (kind == ChoiceKind::Orvane) return Prefixe(kind, pieces[0]) + "NIR : " + pieces[1] + " ressource " + pieces[0];
    // A CPS candidate cut before its holder has no third piece to show.
    if (pieces.size() < 3) return candidat;
    return Prefixe(kind, pieces[0]) + "NIR : " + pieces[2];
}

int ReaderChoice::choisir(ui::PlatformUi& ui, const char* const* candidats, int count)
{
    // The library's count is read as an unsigned 16-bit number; a negative one is no count
    // at all (taken unsigned, it would reach past the candidates).
    if (count < 0 || candidats == nullptr) return -1;
    const int nombre = static_cast<std::uint16_t>(count);
    if (nombre == 0) return -1;
    std::lock_guard lock(mutex_);
    const KindTable& table = Table(kind_);
    ui::ListChoice choice{table.dialog, table.caption, table.label, {}, -1};
    std::vector<std::string> ressources;
    for (int i = 0; i < nombre; ++i) {
        const char* raw = candidats[i];
        const std::string candidat = raw == nullptr ? std::string() : std::string(raw, strnlen(raw, kMaxCandidat));
        choice.lines.push_back(LigneAffichage(kind_, candidat));
        const auto pieces = decouperChaine(candidat, ";");
        ressources.push_back(pieces.empty() ? std::string() : pieces[0]);
    }
    lignes_ = choice.lines;
    // The reader is kept by name, so that a changed list never preselects another reader's
    // card: the first line while nothing is kept, the kept reader wherever it now stands,
    // and no line at all when it is gone ("Ok" then chooses no reader).
    if (!choixConserve_) {
        choice.preselected = 0;
    } else {
        const auto kept = std::find(ressources.begin(), ressources.end(), *choixConserve_);
        if (kept != ressources.end()) choice.preselected = static_cast<int>(kept - ressources.begin());
    }
    const int chosen = ui.chooseFromList(choice);
    if (chosen < 0 || chosen >= nombre) return -1;
    choixConserve_ = ressources[static_cast<std::size_t>(chosen)];
    return chosen;
}

std::vector<std::string> ReaderChoice::lignes() const
{
    std::lock_guard lock(mutex_);
    return lignes_;
}

std::string ReaderChoice::choixConserve() const
{
    std::lock_guard lock(mutex_);
    return choixConserve_.value_or(std::string());
}

void DefinirInterfaceChoix(ui::PlatformUi* ui)
{
    g_ui.store(ui);
}

void DefinirRelaisTrace(TraceRelay* relay)
{
    g_relay.store(relay);
}

ReaderChoice& ChoixCps()
{
    static ReaderChoice choice(ChoiceKind::Cps);
    return choice;
}

ReaderChoice& ChoixOrvane()
{
    static ReaderChoice choice(ChoiceKind::Orvane);
    return choice;
}

int ChoixLecteurCps(const char* const* candidats, int count) noexcept
{
    return Choisir(ChoixCps(), candidats, count);
}

int ChoixLecteurOrvane(const char* const* candidats, int count) noexcept
{
    return Choisir(ChoixOrvane(), candidats, count);
}

int RelaisTrace(int priorite, const char* categorie, const char* texte) noexcept
{
    TraceRelay* relay = g_relay.load();
    if (relay == nullptr) return 0;
    try {
        return relay->tracer(priorite, std::string("[") + (categorie ? categorie : "") + "] " + (texte ? texte : ""));
    } catch (...) {
        return 0;
    }
}

} // namespace zelmor
