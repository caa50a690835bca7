// Stands in for the web interface in builds without the web build.
document.getElementById("root").textContent = "Talvex (built without its web interface)";
