# The web-view process: a small GTK/WebKitGTK executable that the editor starts and embeds.
# It ships beside the standalone program and inside the VST3 bundle.
