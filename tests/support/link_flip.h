// Another user's move at the worst moment: while it lives, every trusted library load
// flips the link `link` to `target` between its check and its load.
#pragma once

#include <filesystem>
#include <string>

#include "platform/trusted_library.h"

namespace testsupport {

class LinkFlipDuringLoad {
public:
    LinkFlipDuringLoad(std::string link, std::string target) : link_(std::move(link)), target_(std::move(target))
    {
        platform::SetTrustedLoadHookForTests(&LinkFlipDuringLoad::Flip, this);
    }
    ~LinkFlipDuringLoad() { platform::SetTrustedLoadHookForTests(nullptr, nullptr); }
    LinkFlipDuringLoad(const LinkFlipDuringLoad&) = delete;
    LinkFlipDuringLoad& operator=(const LinkFlipDuringLoad&) = delete;

    // Whether the link leads to the target now (the flip happened).
    bool Flipped() const { return std::filesystem::equivalent(link_, target_); }

private:
    static void Flip(void* data)
    {
        const auto* self = static_cast<const LinkFlipDuringLoad*>(data);
        std::filesystem::remove(self->link_);
        std::filesystem::create_symlink(self->target_, self->link_);
    }

    std::string link_;
    std::string target_;
};

// What a flip needs: in `folder`, "trusted/<name>" (a copy of `trustedSource`),
// "planted/<name>" (a copy of `plantedSource`) and "<name>", a link to the trusted copy.
struct FlippableLink {
    std::string trusted;
    std::string planted;
    std::string link;
};

inline FlippableLink MakeFlippableLink(const std::string& folder, const std::string& name,
                                       const std::string& trustedSource, const std::string& plantedSource)
{
    const std::filesystem::path root(folder);
    const FlippableLink made{(root / "trusted" / name).string(), (root / "planted" / name).string(),
                             (root / name).string()};
    std::filesystem::create_directories(root / "trusted");
    std::filesystem::create_directories(root / "planted");
    std::filesystem::copy_file(trustedSource, made.trusted);
    std::filesystem::copy_file(plantedSource, made.planted);
    std::filesystem::create_symlink(made.trusted, made.link);
    return made;
}

} // namespace testsupport
