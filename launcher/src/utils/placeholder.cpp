// placeholder until the application directories land
