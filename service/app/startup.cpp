#include "service/app/startup.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/environment.h"
#include "platform/settings.h"
#include "platform/trusted_file.h"
#include "service/adm/fichier_adm.h"
#include "service/app/reader_choice.h"
#include "service/app/server_tray_host.h"
#include "service/app/tray.h"
#include "service/app/ui_layer.h"
#include "service/config/zelmor_settings.h"
#include "service/http/srv_server.h"
#include "service/trace/srv_trace.h"
#include "service/ui/command_channel.h"
#include "service/ui/runtime_folder.h"
#include "trace/category.h"
#include "util/system_utils.h"

namespace zelmor {
namespace {

constexpr int kPriorityError = 300;
constexpr int kPriorityWarn = 400;
constexpr int kPriorityInfo = 600;
// Bits given to the library at start-up: work without the CPS until a request asks.
constexpr int kMasqueDemarrage = MASK_SANS_CPS;
constexpr std::size_t kTailleTampon = 261;
// How long the requests still inside a route at "Arrêter" (a reader choice it has just
// answered with no reader) get to send their answers before the process ends; one stuck
// in a card exchange does not hold the end any longer.
constexpr std::chrono::seconds kDelaiFinRequetes{5};

// The server once it exists: the library's relayed lines are written from then on.
std::atomic<SRVServer*> g_serveur{nullptr};

class RelaisServeur : public TraceRelay {
public:
    int tracer(int priorite, const std::string& texte) override
    {
        SRVServer* serveur = g_serveur.load();
        return serveur != nullptr ? serveur->tracer(priorite, texte) : 0;
    }
};

// Ends the process without running static destructors: worker threads may still be
// inside library calls (or waiting in a dialog), and must not see their state freed.
[[noreturn]] void Terminer(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

int CommandeMenu(const char* mot)
{
    if (mot == nullptr || ui::CommandFromWord(mot) == ui::kCommandNone) {
        std::fprintf(stderr, "usage : zelmor --menu version|etat|avance|log|aide|arreter\n");
        return 2;
    }
    std::string erreur;
    const std::string dossier = ui::RuntimeFolder(erreur);
    if (dossier.empty()) {
        std::fprintf(stderr, "Dossier d'execution inutilisable : %s\n", erreur.c_str());
        return 1;
    }
    std::string reponse;
    if (ui::SendMenuCommand(dossier, mot, reponse) != 0) {
        std::fprintf(stderr, "Aucun service Zelmor ne repond sur %s\n", ui::CommandSocketPath(dossier).c_str());
        return 1;
    }
    return 0;
}

// The log folder that "&Ouverture Log" opens: the folder of the MAIN category's file,
// else the folder the shipped trace configuration names.
std::string DossierLog()
{
    if (const char* fichier = log4c_trace_get_log_file("MAIN")) {
        const std::string chemin = fichier;
        const std::size_t slash = chemin.rfind('/');
        if (slash != std::string::npos && slash > 0) return chemin.substr(0, slash);
    }
    char tampon[kTailleTampon] = "%LOCALAPPDATA%/cordalis/zelmor/log";
    ExpandEnvVars(tampon, sizeof tampon);
    return tampon;
}

void Banniere(SRVServer& serveur, const KarvoApi& karvo, LibKarvoContext* handle)
{
    const auto ligne = [&serveur](const std::string& texte) {
        serveur.tracerCategorie(kCategorieMain, kPriorityInfo, texte);
    };
    const char* texte = nullptr;
    ligne(std::string(66, '='));
    ligne("D\xE9marrage de ZELMOR");
    ligne("Utilisateur : " + UtilisateurBanniere());
    ligne(std::string("ZELMOR Version : ") + kVersionZelmor);
    int code = karvo.GetLibkarvoVersion(handle, &texte);
    ligne(LigneVersion("libKarvo Version : ", code, texte));
    texte = nullptr;
    code = karvo.GetNoltVersion(handle, &texte);
    ligne(LigneVersion("Nolt Version : ", code, texte));
    texte = nullptr;
    code = karvo.GetPkcs11Version(handle, &texte);
    ligne(LigneVersion("PKCS11 Version : ", code, texte));
    ligne(std::string(66, '='));
}

// Everything the running service keeps until the process ends; never destroyed.
struct Service {
    explicit Service(const KarvoApi& api) : karvo(api) {}

    const KarvoApi& karvo;
    ZelmorSettings settings;
    std::unique_ptr<ui::PlatformUi> ui;
    SRVTrace trace;
    LibKarvoContext* handle = nullptr;
    std::unique_ptr<SRVServer> serveur;
    std::unique_ptr<ServerTrayHost> hote;
    std::unique_ptr<Tray> tray;
    RelaisServeur relais;
};

// The start-up sequence; returns only once the server runs (its failures end the process).
void SRV_initServeur(Service& service)
{
    if (!service.trace.init(service.settings.configDir.c_str())) {
        service.ui->closeCommands();
        Terminer(1);
    }
    // A settings file refused after the start: the service goes on with the values last
    // read and says so.
    platform::SetSettingsWarning(
        [&service](const std::string& ligne) { service.trace.log(kCategorieMain, kPriorityWarn, ligne); });
    service.ui->setTrace(
        [&service](int priorite, const std::string& texte) { service.trace.log(kCategorieMain, priorite, texte); });

    adm::FichierADM fichiers(kVersionFichiersAdm, [&service](int priorite, const std::string& texte) {
        service.trace.log(kCategorieMain, priorite, texte);
    });
    fichiers.SRV_initFichierADM();
    fichiers.ecrireFichierADMCommun();

    DefinirInterfaceChoix(service.ui.get());
    DefinirRelaisTrace(&service.relais);
    service.handle = nullptr;
    const int code = service.karvo.Init(&service.handle, kMasqueDemarrage, ChoixLecteurCps, ChoixLecteurOrvane,
                                        RelaisTrace, service.settings.configDir.c_str());
    if (code != 0)
        service.trace.log(kCategorieMain, kPriorityError,
                          "Erreur lors de l'initialisation de la libKarvo " + std::to_string(code));

    ServerHooks hooks;
    hooks.debutTraitement = [&service](SRVServer*) {
        if (service.tray) service.tray->DebutTraitement();
    };
    hooks.finTraitement = [&service](int echec) {
        if (service.tray) service.tray->FinTraitement(echec);
    };
    hooks.avertir = [&service](const std::string& texte, const std::string& titre) {
        service.ui->messageBox(texte, titre, ui::BoxIcon::Warning);
    };
    try {
        service.serveur = std::make_unique<SRVServer>(kVersionZelmor, service.handle, service.karvo, &service.trace,
                                                      std::move(hooks), service.settings);
    } catch (const CivetException& e) {
        const std::string message = std::string("Erreur d'initialisation du serveur Zelmor: ") + e.what();
        std::fprintf(stderr, "%s\n", message.c_str());
        service.trace.log(kCategorieMain, kPriorityError, message);
        service.karvo.Terminer(&service.handle);
        service.ui->closeCommands();
        Terminer(1);
    }

    service.hote = std::make_unique<ServerTrayHost>(*service.serveur);
    service.tray = std::make_unique<Tray>(
        *service.ui, *service.hote,
        TrayConfig{kVersionZelmor, DossierLog(), platform::GetSetting("zelmor", "help_url", "")});
    service.tray->attach();
    g_serveur.store(service.serveur.get());
    Banniere(*service.serveur, service.karvo, service.handle);
}

} // namespace

std::string RefusDemarrage()
{
    // The per-user folders live in it; a shared folder such as /tmp instead would let
    // another local user plant them first.
    if (!platform::HomeFolder())
        return "Demarrage refuse : aucun dossier personnel (ni HOME, ni la base des utilisateurs n'en donne un)";
    // The settings file names the libraries the service loads.
    std::string raison;
    if (platform::CheckTrustedFile(platform::SettingsFilePath(), raison) == platform::FileTrust::Refused)
        return "Demarrage refuse : fichier de parametres non sur : " + raison;
    return std::string();
}

std::string UtilisateurBanniere()
{
    const char* username = std::getenv("USERNAME");
    if (username == nullptr || username[0] == '\0') {
        const char* user = std::getenv("USER");
        if (user != nullptr && user[0] != '\0') return std::string(user, strnlen(user, kTailleTampon - 1));
    }
    char tampon[kTailleTampon] = "%USERNAME%";
    ExpandEnvVars(tampon, sizeof tampon);
    return tampon;
}

std::string LigneVersion(const std::string& libelle, int code, const char* texte)
{
    if (code != 0 || texte == nullptr || texte[0] == '\0')
        return libelle +
               "Non d\xE9tect\xE9"
               "e (code " +
               std::to_string(code) + ")";
    return libelle + texte;
}

int ServiceMain(int argc, char** argv, const KarvoApi& karvo)
{
    if (argc >= 2) {
        if (std::strcmp(argv[1], "--menu") == 0 && argc <= 3) return CommandeMenu(argc == 3 ? argv[2] : nullptr);
        std::fprintf(stderr, "usage : zelmor [--menu version|etat|avance|log|aide|arreter]\n");
        return 2;
    }

    if (const std::string refus = RefusDemarrage(); !refus.empty()) {
        std::fprintf(stderr, "%s\n", refus.c_str());
        return 1;
    }
    ZelmorSettings settings;
    try {
        settings = ReadZelmorSettings();
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Never destroyed: the process ends with Terminer().
    auto* service = new Service(karvo);
    service->settings = std::move(settings);
    const UiChoice choice = UiChoiceFromSettings();
    UiLayer layer = CreerInterface(choice);
    // Without a display the headless layer is the normal one; asked for, its absence is said.
    if (choice == UiChoice::Desktop && !layer.desktop) std::fprintf(stderr, "%s\n", layer.note.c_str());
    service->ui = std::move(layer.ui);

    switch (service->ui->acquireSingleInstance()) {
    case ui::InstanceLock::Acquired: break;
    case ui::InstanceLock::AlreadyRunning:
        service->ui->messageBox("Le serveur ZELMOR est d\xE9j\xE0 en fonctionnement.",
                                "ZELMOR n'a pas pu \xEAtre lanc\xE9.", ui::BoxIcon::Warning);
        Terminer(0);
    case ui::InstanceLock::Failed: Terminer(1);
    }
    service->ui->setIdlePriority();
    service->ui->trayAdd(ui::kIconIdle, "Zelmor");

    SRV_initServeur(*service);
    service->serveur->ouvrir();
    service->serveur->tracerCategorie(kCategorieMain, kPriorityInfo, "Le serveur ZELMOR a d\xE9marr\xE9");
    if (!service->settings.allowedServers)
        service->serveur->tracerCategorie(kCategorieMain, kPriorityWarn,
                                          "allowed_servers is not set: tokens may be posted to any web site");
    const int code = service->ui->run();
    service->ui->closeCommands();
    if (!service->serveur->attendreRequetes(kDelaiFinRequetes))
        service->serveur->tracerCategorie(kCategorieMain, kPriorityInfo, "Arret avec des requetes encore en cours");
    Terminer(code);
}

} // namespace zelmor
