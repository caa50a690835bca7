// Stands in for the web interface in builds without the web build.
const note = document.createElement("p");
note.textContent = "Talvex (built without its web interface)";
document.getElementById("root").append(note);
