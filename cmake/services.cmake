# Addresses of outside services, fixed at build time. Tests pass loopback addresses
# to the operations directly; these are only the defaults the launcher starts with.
set(ALMAROQ_VERSION_MANIFEST_URL "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json"
    CACHE STRING "Mojang's version catalogue")
set(ALMAROQ_LIBRARIES_URL "https://libraries.minecraft.net/" CACHE STRING "Mojang's library repository")
set(ALMAROQ_ASSETS_URL "https://resources.download.minecraft.net/" CACHE STRING "Mojang's asset store")
set(ALMAROQ_JAVA_CATALOGUE_URL "https://api.azul.com" CACHE STRING "Base address of the Java package catalogue")
