# Addresses of outside services, fixed at build time. Tests pass loopback addresses
# to the operations directly; these are only the defaults the launcher starts with.
# The code reads them through settings/include/build_settings.hpp: one generated
# source holds them all, so another address recompiles that source alone.
set(ALMAROQ_VERSION_MANIFEST_URL "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json"
    CACHE STRING "Mojang's version catalogue")
set(ALMAROQ_LIBRARIES_URL "https://libraries.minecraft.net/" CACHE STRING "Mojang's library repository")
set(ALMAROQ_ASSETS_URL "https://resources.download.minecraft.net/" CACHE STRING "Mojang's asset store")
set(ALMAROQ_JAVA_CATALOGUE_URL "https://api.azul.com" CACHE STRING "Base address of the Java package catalogue")
# The authlib-injector release jar (1.2.5) fetched for accounts of authlib-injector
# services, and the SHA-1 of its exact bytes.
set(ALMAROQ_AUTHLIB_INJECTOR_URL
    "https://github.com/yushijinhun/authlib-injector/releases/download/v1.2.5/authlib-injector-1.2.5.jar"
    CACHE STRING "Download address of the authlib-injector release jar")
set(ALMAROQ_AUTHLIB_INJECTOR_SHA1 "1eca6aa7faf7ac6e3211862afa6e43fe2eedd07b"
    CACHE STRING "SHA-1 of the authlib-injector release jar")
set(ALMAROQ_FABRIC_META_URL "https://meta.fabricmc.net" CACHE STRING "Base address of the Fabric metadata service")
set(ALMAROQ_FORGE_FILES_URL "https://files.minecraftforge.net" CACHE STRING "Forge promotions and version list")
set(ALMAROQ_FORGE_MAVEN_URL "https://maven.minecraftforge.net" CACHE STRING "Forge Maven repository (installers)")
set(ALMAROQ_NEOFORGE_MAVEN_URL "https://maven.neoforged.net" CACHE STRING "NeoForge Maven repository")
# Ely.by: the account server (authorisation page, token endpoint, success page,
# account information) and the service root handed to the authlib-injector agent.
set(ALMAROQ_ELYBY_ACCOUNT_URL "https://account.ely.by" CACHE STRING "Ely.by account server, an origin without a trailing slash")
set(ALMAROQ_ELYBY_AUTHLIB_INJECTOR_URL "https://ely.by/" CACHE STRING "Ely.by authlib-injector service root")
# Microsoft accounts: the account service's OAuth endpoints, the public client
# identifier of its device-code flow for Xbox Live (it has no secret), Xbox Live
# user authentication and XSTS authorisation, and the game services.
set(ALMAROQ_MICROSOFT_ACCOUNT_URL "https://login.live.com" CACHE STRING "Microsoft account service (OAuth endpoints)")
set(ALMAROQ_MICROSOFT_CLIENT_ID "000000004C12AE6F" CACHE STRING "Public OAuth client identifier of the Microsoft login")
set(ALMAROQ_XBOX_USER_AUTH_URL "https://user.auth.xboxlive.com" CACHE STRING "Xbox Live user authentication")
set(ALMAROQ_XBOX_XSTS_URL "https://xsts.auth.xboxlive.com" CACHE STRING "Xbox Live XSTS authorisation")
set(ALMAROQ_MINECRAFT_SERVICES_URL "https://api.minecraftservices.com" CACHE STRING "Minecraft services (login, profile)")
# Telegram's public link host, whose bot links the Telegram login opens.
set(ALMAROQ_TELEGRAM_LINK_URL "https://t.me/" CACHE STRING "Telegram link host, ending with /")
# Base address of the self-update: an https address whose path is "/launcher", no
# slash at the end. Empty: the build carries none and never updates itself.
set(ALMAROQ_AUTO_UPDATE_URL "" CACHE STRING "Base address of the launcher's self-update")
if(ALMAROQ_AUTO_UPDATE_URL AND NOT ALMAROQ_AUTO_UPDATE_URL MATCHES "^https://[^/]+(/[^/]+)*/launcher$")
  message(FATAL_ERROR "ALMAROQ_AUTO_UPDATE_URL must be an https address ending in /launcher without a slash")
endif()
# The launcher's own data server (instance catalogue and instance documents). The
# product has no public one yet, so the default build names none.
set(ALMAROQ_DATA_SERVER_URL "" CACHE STRING "Base address of the launcher's data server")
