// Version text and resource table of the manager double.
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/sim/torvex/fake_entries.h"
#include "tests/sim/torvex/fake_state.h"

namespace sim::torvex::entry {

using detail::State;

namespace {
// The static_assert keeps the description and its terminator within the version-text size.
constexpr char kDescription[] = "Gestionnaire de ressources Torvex (double de test)";
static_assert(sizeof kDescription <= kTorvexTailleTexteVersion);
} // namespace

std::uint16_t LireVersion(char* version, std::uint32_t* taille, char* texte)
{
    return detail::Answer(EntryPoint::LireVersion,
                          "taille=" + (taille ? std::to_string(*taille) : std::string("(null)")),
                          [&](State& state) -> std::uint16_t {
                              if (version == nullptr || taille == nullptr) return TVX_ERR_PARAMETRE;
                              // taille counts the terminator: "0300" needs 5 bytes. A smaller
                              // buffer gets TVX_ERR_TAMPON_TROP_PETIT with nothing written and
                              // taille unchanged.
                              if (state.version.size() + 1 > *taille) return TVX_ERR_TAMPON_TROP_PETIT;
                              std::memcpy(version, state.version.c_str(), state.version.size() + 1);
                              // texte is optional; when given, it receives the whole description
                              // with its terminator.
                              if (texte != nullptr) std::memcpy(texte, kDescription, sizeof kDescription);
                              return TVX_OK;
                          });
}

// Every row in the table is counted, whatever its fields hold.
std::uint16_t DonneNombreRessources(std::uint16_t* nombre)
{
    return detail::Answer(EntryPoint::DonneNombreRessources, "", [&](State& state) -> std::uint16_t {
        if (nombre == nullptr) return TVX_ERR_PARAMETRE;
        *nombre = static_cast<std::uint16_t>(state.rows.size());
        return TVX_OK;
    });
}

// *nombre is the capacity in rows on entry and the row count on return. With 3 rows and a capacity
// of 2, nothing is copied and 3 comes back with TVX_ERR_TAMPON_TROP_PETIT. Rows are copied as raw
// structures.
std::uint16_t DonneTableRessources(std::uint8_t* lignes, std::uint16_t* nombre)
{
    return detail::Answer(EntryPoint::DonneTableRessources,
                          "capacite=" + (nombre ? std::to_string(*nombre) : std::string("(null)")),
                          [&](State& state) -> std::uint16_t {
                              if (nombre == nullptr) return TVX_ERR_PARAMETRE;
                              const auto count = static_cast<std::uint16_t>(state.rows.size());
                              if (*nombre < count) { // nothing copied; the row count needed is given back
                                  *nombre = count;
                                  return TVX_ERR_TAMPON_TROP_PETIT;
                              }
                              // An empty table needs no row buffer: a caller may allocate count x 26 = 0 bytes.
                              if (count > 0 && lignes == nullptr) return TVX_ERR_PARAMETRE;
                              if (count > 0)
                                  std::memcpy(lignes, state.rows.data(), count * sizeof(InfoRessourceTorvex));
                              *nombre = count;
                              return TVX_OK;
                          });
}

} // namespace sim::torvex::entry
