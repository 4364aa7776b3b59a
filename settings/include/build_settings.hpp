#pragma once
// What this build was configured with: the addresses of the outside services and of
// the launcher's own servers, the digest of the authlib-injector jar and the build's
// identifier. Each lives in one generated source (CMake makes it from
// build_settings.cpp.in), so that a build with other addresses compiles that file
// alone; everything else reads them through this header.

#include <string_view>

namespace build_settings {

// Mojang: the version catalogue, the library repository (ending with "/") and the
// asset store (without a trailing "/").
extern const std::string_view VERSION_MANIFEST_URL;
extern const std::string_view LIBRARIES_URL;
extern const std::string_view ASSETS_URL;
// The base address of the Java package catalogue.
extern const std::string_view JAVA_CATALOGUE_URL;
// The authlib-injector release jar and the SHA-1 of its exact bytes.
extern const std::string_view AUTHLIB_INJECTOR_URL;
extern const std::string_view AUTHLIB_INJECTOR_SHA1;
// The loaders' metadata services and Maven repositories.
extern const std::string_view FABRIC_META_URL;
extern const std::string_view FORGE_FILES_URL;
extern const std::string_view FORGE_MAVEN_URL;
extern const std::string_view NEOFORGE_MAVEN_URL;
// Ely.by: the account server, an origin without a trailing "/", and the service root
// handed to the authlib-injector agent, ending with "/".
extern const std::string_view ELYBY_ACCOUNT_URL;
extern const std::string_view ELYBY_AUTHLIB_INJECTOR_URL;
// Microsoft accounts: the account service's OAuth endpoints and the public client
// identifier of its device-code flow, Xbox Live user authentication and XSTS
// authorisation, and the game services.
extern const std::string_view MICROSOFT_ACCOUNT_URL;
extern const std::string_view MICROSOFT_CLIENT_ID;
extern const std::string_view XBOX_USER_AUTH_URL;
extern const std::string_view XBOX_XSTS_URL;
extern const std::string_view MINECRAFT_SERVICES_URL;
// Telegram's public link host, ending with "/".
extern const std::string_view TELEGRAM_LINK_URL;
// The launcher's data server (instance catalogue and documents); empty: none.
extern const std::string_view DATA_SERVER_URL;
// The base address of the self-update, an https address ending in "/launcher";
// empty: the build never updates itself.
extern const std::string_view AUTO_UPDATE_URL;

// 40 lowercase hexadecimal characters: the commit the sources are checked out at, or
// a digest of the sources themselves. Worked out again at every build, in a source
// of its own, so a new commit recompiles that file alone.
extern const std::string_view BUILD_ID;

}  // namespace build_settings
