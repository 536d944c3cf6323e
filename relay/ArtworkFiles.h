#pragma once

// The optional artwork the applications fetch on demand ("/artwork/<sha256>.<extension>"): files
// of one folder, named by their digest, served as they are to anyone who asks (no token: they are
// the same for every device and say nothing of who asks). A name that is not a digest and a short
// extension is never looked up, so a request cannot reach a file outside the folder.

#include <optional>
#include <string>

#include "relay/HttpMessage.h"

namespace parlume::relay {

class ArtworkFiles {
public:
    static inline const std::string prefix = "/artwork/";

    // An empty folder serves nothing (404 for every name).
    explicit ArtworkFiles(std::string folder) : folder_(std::move(folder)) {}

    // Whether a request is one for an artwork file, whatever its name.
    static bool isArtworkRequest(const HttpRequest& head) { return head.path.starts_with(prefix); }
    // The stored name a path asks for: 64 hexadecimal digits, a full stop and 1 to 8 letters or
    // digits; none for any other path.
    static std::optional<std::string> fileName(const std::string& path);
    // 200 with the file's bytes; 405 for a method other than GET, 404 for a name not served.
    void serve(const HttpRequest& req, HttpResponse& res) const;

private:
    std::string folder_;
};

} // namespace parlume::relay
