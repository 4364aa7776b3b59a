// placeholder until the Linux platform layer lands
