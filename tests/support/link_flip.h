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

} // namespace testsupport
