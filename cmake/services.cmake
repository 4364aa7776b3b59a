# Addresses of outside services, fixed at build time. Tests pass loopback addresses
# to the operations directly; these are only the defaults the launcher starts with.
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
# The launcher's own data server (instance catalogue and instance documents). The
# product has no public one yet, so the default build names none.
set(ALMAROQ_DATA_SERVER_URL "" CACHE STRING "Base address of the launcher's data server")
